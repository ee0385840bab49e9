/*
 * Shows a modal dialog over the window of `from` with two channel rows and a cancel button, and
 * gives the choice back as the coroutine's result. One OneShot, copied into each handler, carries
 * the answer. A row press delivers its channel before accept(), so that answer comes ahead of the
 * none that the finished and destroyed handlers deliver.
 */
#include "pages/shared/epay_channel_dialog.h"

#include "pages/shared/store_widgets.h"
#include "platform/async/one_shot.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *channelRow(const QString &glyph, const QColor &colour, const QString &label, QWidget *parent)
{
    const ColorScheme &cs = Theme::scheme();
    auto *b = new QPushButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(52);
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(16, 0, 16, 0);
    // The glyph sits in white on a 30-pixel rounded square in the channel's colour.
    QLabel *icon = StoreUi::text(glyph, b, 16, true, QColor(Qt::white));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(30, 30);
    icon->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px;").arg(colour.name()));
    row->addWidget(icon);
    row->addSpacing(12);
    row->addWidget(StoreUi::text(label, b, 15), 1);
    // The row stays transparent until hovered.
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 12px; }"
                                    "QPushButton:hover { background: %1; }")
                         .arg(cs.surfaceVariant.name()));
    return b;
}

} // namespace

QCoro::Task<std::optional<QString>> EPayChannelDialog::_pickEPayChannel(QWidget *from, QString methodName)
{
    // With no `from`, the dialog has no parent window.
    auto *dialog = new QDialog(from ? from->window() : nullptr);
    dialog->setObjectName(QStringLiteral("epayChannelDialog"));
    // Delete-on-close frees the dialog once it closes, which also fires the destroyed handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    const QString title = methodName + QStringLiteral(" — 选择通道");
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(320);
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(20, 20, 20, 12);
    col->setSpacing(6);
    col->addWidget(StoreUi::text(title, dialog, 18, true));
    OneShot<std::optional<QString>> answer;
    QPushButton *alipay = channelRow(QStringLiteral("支"), QColor(0x16, 0x77, 0xFF), QStringLiteral("支付宝"), dialog);
    alipay->setObjectName(QStringLiteral("alipay"));
    QPushButton *wxpay = channelRow(QStringLiteral("微"), QColor(0x07, 0xC1, 0x60), QStringLiteral("微信支付"), dialog);
    wxpay->setObjectName(QStringLiteral("wxpay"));
    col->addWidget(alipay);
    col->addWidget(wxpay);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel = StoreUi::textButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    row->addWidget(cancel);
    col->addLayout(row);
    QObject::connect(alipay, &QPushButton::clicked, dialog, [dialog, answer] {
        answer.deliver(QStringLiteral("alipay"));
        dialog->accept();
    });
    QObject::connect(wxpay, &QPushButton::clicked, dialog, [dialog, answer] {
        answer.deliver(QStringLiteral("wxpay"));
        dialog->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    // finished covers the cancel button, Esc and closing the window, since each ends through
    // reject().
    QObject::connect(dialog, &QDialog::finished, dialog, [answer] { answer.deliver(std::nullopt); });
    // This handler has no context object, so it still runs while the dialog is torn down,
    // answering even if the dialog is deleted without finishing.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.deliver(std::nullopt); });
    // open() returns at once, unlike exec(), so the coroutine waits on the answer instead of a
    // nested event loop.
    dialog->open();
    co_return co_await answer;
}

// Any channel other than "wxpay", an unknown one included, gives 1.
int EPayChannelDialog::methodIdFor(const QString &channel) { return channel == QLatin1String("wxpay") ? 2 : 1; }
