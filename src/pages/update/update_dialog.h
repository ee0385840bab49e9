#pragma once

#include "platform/http/http_cancel_token.h"
#include "services/update_checker.h"

#include <QCoro/QCoroTask>
#include <QFrame>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class RemoteConfig;
class UpdateInstaller;

// Once per start, from the application root after its first frame: when the
// remote configuration names a newer version than the running one and a
// download for this platform, the update dialog is shown over `context`'s
// window (a tap outside or Escape closes it only when the update is not
// forced). Never fails: whatever goes wrong, nothing is shown or logged.
QCoro::Task<void> checkForUpdate(QWidget *context, std::shared_ptr<RemoteConfig> remoteConfig,
                                 std::shared_ptr<UpdateInstaller> installer);

// "发现新版本 " and the version, the running version and the message; while
// the installer downloads, a progress bar with "下载中… N%" in place of the
// buttons "稍后更新" (not for a forced update) and "立即更新". A failure
// brings the buttons back with the notification "下载失败：" and the reason.
class _UpdateDialog : public QFrame {
    Q_OBJECT
public:
    _UpdateDialog(UpdateOffer offer, std::shared_ptr<UpdateInstaller> installer, QWidget *parent = nullptr);
    ~_UpdateDialog() override;

    QCoro::Task<void> _doUpdate();

    // _UpdateDialogState
    bool downloading() const { return m_downloading; }
    std::optional<double> progress() const { return m_progress; }

    const UpdateOffer &offer() const { return m_offer; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *updateButton() const { return m_update; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *progressText() const { return m_barText; }
    // The visible texts, top to bottom.
    QStringList texts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QCoro::Task<void> _downloadAndRunWindows(QString url);
    void rebuild();

    UpdateOffer m_offer;
    std::shared_ptr<UpdateInstaller> m_installer;
    HttpCancelToken m_cancel;
    bool m_downloading = false;
    std::optional<double> m_progress;

    QLabel *m_title;
    QLabel *m_current;
    QLabel *m_message;
    QProgressBar *m_bar;
    QLabel *m_barText;
    QPushButton *m_later;
    QPushButton *m_update;
};
