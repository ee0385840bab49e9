#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <optional>

class BusyButton;
class Container;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The account balance from the login state, in yuan; it follows the state.
class _BalanceCard : public QFrame {
    Q_OBJECT
public:
    _BalanceCard(Container *container, QWidget *parent = nullptr);
    QString amountText() const;

private:
    QLabel *m_amount;
};

// "充值余额": tops up the balance with a preset or a custom amount through
// the payment page of the chosen channel. Whether the money arrived is read
// from the panel's balance once the page closes. Opened from the profile menu.
class TopupPage : public QWidget {
    Q_OBJECT
public:
    // Presets in fen: 6, 20, 68, 99 and 200 yuan.
    static const QList<qint64> kPresetsFen;
    static constexpr qint64 kMinFen = 100;    // 1 yuan
    static constexpr qint64 kMaxFen = 999900; // 9999 yuan

    explicit TopupPage(Container *container = nullptr, QWidget *parent = nullptr);

    // What the custom field keeps of a typed text: its leading part of at
    // most four digits, optionally a point and at most two digits.
    static QString _filterCustom(const QString &text);
    // The custom text as fen when it is a plain amount of 1 to 9999 yuan with
    // at most two decimals; none otherwise.
    static std::optional<qint64> _customAmount(const QString &text);

    // The amount to pay in fen; none when the custom amount is not valid.
    std::optional<qint64> _amount() const;
    bool _canSubmit() const { return _amount().has_value() && !m_submitting; }
    QCoro::Task<void> _submit();

    void choosePreset(qint64 fen);
    void chooseCustom();
    // "alipay" or "wechat", the names of the panel's payment configuration.
    void chooseChannel(const QString &channel);
    QString channel() const { return m_channel; }

    BusyButton *submitButton() const { return m_submit; }
    QLineEdit *customField() const { return m_custom; }
    QLabel *customHint() const { return m_customHint; }
    QList<QPushButton *> amountChips() const { return m_chips; }
    _BalanceCard *balanceCard() const { return m_balance; }

private:
    void refreshControls();

    Container *m_container;
    qint64 m_presetFen = 2000;
    bool m_customOn = false;
    QString m_channel = QStringLiteral("alipay");
    bool m_submitting = false;

    _BalanceCard *m_balance;
    QList<QPushButton *> m_chips;
    QWidget *m_customBox;
    QLineEdit *m_custom;
    QLabel *m_customHint;
    QRadioButton *m_alipay;
    QRadioButton *m_wechat;
    BusyButton *m_submit;
};
