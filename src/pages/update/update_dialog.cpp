/*
 * Checks the remote configuration for a newer version and, when there is one, shows it in an
 * overlay dialog. Depending on the platform the dialog either hands the download link to the
 * browser or downloads and installs the update itself, showing progress as it goes. The dialog's
 * state is held in m_downloading and m_progress; rebuild turns that state into what is visible
 * after every change. An offer marked forced hides "稍后更新" and cannot be dismissed.
 */
#include "pages/update/update_dialog.h"

#include "config/remote_config.h"
#include "pages/error_text.h"
#include "pages/link_opener.h"
#include "platform/app_info/app_info.h"
#include "platform/async/detach.h"
#include "platform/gui/desktop/url_opener.h"
#include "platform/logging/log_categories.h"
#include "services/update_installer.h"
#include "widgets/overlay_dialog.h"
#include "widgets/plain_label.h"
#include "widgets/screen_guard.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A wrapping label that shows its text as plain text, so markup in text from the server is never
// rendered.
QLabel *wrapped(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(style);
    return l;
}

} // namespace

QCoro::Task<void> checkForUpdate(QWidget *context, std::shared_ptr<RemoteConfig> remoteConfig,
                                 std::shared_ptr<UpdateInstaller> installer)
{
    // The context widget may be destroyed while this task runs, and the QPointer becomes null when
    // it is.
    QPointer<QWidget> guard(context);
    // A configuration without a latest version, or with an empty one, means no check is made at
    // all.
    if (!remoteConfig || !remoteConfig->latestVersion || remoteConfig->latestVersion->isEmpty())
        co_return;
    try {
        const QString current = AppInfo::version();
        const std::optional<UpdateOffer> offer = UpdateChecker::offerFor(*remoteConfig, current);
        if (!offer || !guard || !installer)
            co_return;
        OverlayOptions options;
        // Only an update that may wait can be put off by a tap beside it
        // (or Escape); a forced one stays until it is installed.
        options.dismissible = !offer->forced;
        // Awaiting the result keeps this task alive until the overlay closes.
        OverlayDialog *overlay = OverlayDialog::open(guard, new _UpdateDialog(*offer, installer), options);
        co_await overlay->result();
    } catch (...) {
        // A failed check is no concern of the user's.
    }
}

_UpdateDialog::_UpdateDialog(UpdateOffer offer, std::shared_ptr<UpdateInstaller> installer, QWidget *parent)
    : QFrame(parent), m_offer(std::move(offer)), m_installer(std::move(installer))
{
    setObjectName(QStringLiteral("updateDialog"));
    const ColorScheme &cs = Theme::scheme();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(10);
    m_title = wrapped(QStringLiteral("发现新版本 ") + m_offer.latestVersion,
                      QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(cs.onSurface.name()), this);
    m_title->setObjectName(QStringLiteral("updateTitle"));
    col->addWidget(m_title);
    col->addSpacing(4);
    const QString muted = QStringLiteral("font-size: 14px; color: %1;").arg(cs.onSurfaceVariant.name());
    m_current = wrapped(QStringLiteral("当前版本：") + m_offer.currentVersion, muted, this);
    col->addWidget(m_current);
    m_message = wrapped(m_offer.message, QStringLiteral("font-size: 14px; color: %1;").arg(cs.onSurface.name()), this);
    m_message->setObjectName(QStringLiteral("updateMessage"));
    col->addWidget(m_message);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("updateProgress"));
    // The range runs in thousandths: rebuild maps a fraction to 0..1000, so 0.25 becomes 250.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    QColor track = cs.primary;
    // The track colour keeps its alpha through HexArgb; the plain name() form would drop the 15%
    // transparency.
    track.setAlphaF(0.15);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                        " QProgressBar::chunk { background: %2; border-radius: 3px; }")
                             .arg(track.name(QColor::HexArgb), cs.primary.name()));
    col->addSpacing(6);
    col->addWidget(m_bar);
    m_barText = wrapped(QString(), muted, this);
    m_barText->setObjectName(QStringLiteral("updateProgressText"));
    col->addWidget(m_barText);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    m_later = new QPushButton(QStringLiteral("稍后更新"), this);
    m_later->setObjectName(QStringLiteral("updateLater"));
    m_later->setFlat(true);
    m_later->setCursor(Qt::PointingHandCursor);
    QColor hover = cs.primary;
    hover.setAlphaF(0.08);
    m_later->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 10px 16px; font-size: 14px; font-weight: 600; }"
                       " QPushButton:hover { background: %2; border-radius: 20px; }")
            .arg(cs.primary.name(), hover.name(QColor::HexArgb)));
    m_update = new QPushButton(QStringLiteral("立即更新"), this);
    m_update->setObjectName(QStringLiteral("updateNow"));
    m_update->setCursor(Qt::PointingHandCursor);
    m_update->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                                           " padding: 10px 22px; font-size: 14px; font-weight: 600; }"
                                           " QPushButton:hover { background: %3; }")
                                .arg(cs.primary.name(), cs.onPrimary.name(), cs.primary.lighter(112).name()));
    actions->addWidget(m_later);
    actions->addWidget(m_update);
    col->addSpacing(8);
    col->addLayout(actions);

    // Closing goes through the overlay that hosts the dialog; the dialog does not hide itself.
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (OverlayDialog *overlay = OverlayDialog::of(this))
            overlay->close();
    });
    connect(m_update, &QPushButton::clicked, this,
            [this] { detachTask(_doUpdate(), lcUpdate(), QStringLiteral("[update] update dialog doUpdate")); });
    rebuild();
}

// Cancels the token the running download was given, so the download stops once the dialog is
// destroyed.
_UpdateDialog::~_UpdateDialog()
{
    // A download nobody waits for any more is not finished.
    m_cancel.cancel();
}

QCoro::Task<void> _UpdateDialog::_doUpdate()
{
    if (!m_installer->canInstall()) {
        // This system installs nothing itself: the download goes to the
        // browser, and the dialog stays (a forced one still covers the app).
        if (!LinkOpener::open(this, QUrl(m_offer.downloadUrl)) && UrlOpener::isAllowed(QUrl(m_offer.downloadUrl)))
            Snackbar::show(this, QStringLiteral("下载失败：无法打开浏览器"));
        co_return;
    }
    co_await _downloadAndRunWindows(m_offer.downloadUrl);
}

QCoro::Task<void> _UpdateDialog::_downloadAndRunWindows(QString url)
{
    // A second tap while a download is running starts nothing.
    if (m_downloading)
        co_return;
    ScreenGuard guard(this);
    // Ours for the whole install: the dialog may be closed while the file is
    // checked or the tunnel released, and with it goes its reference.
    const std::shared_ptr<UpdateInstaller> installer = m_installer;
    const HttpCancelToken cancel = m_cancel;
    m_downloading = true;
    m_progress = 0.0;
    rebuild();
    std::optional<QString> failure;
    try {
        // The callback captures the guard, not this, so progress reported after the dialog is gone
        // is dropped. With 512 of 2048 bytes received the progress is 0.25: the bar shows 250 and
        // the text shows 25%.
        auto onProgress = [guard](qint64 received, qint64 total) {
            // Without a size the display stays where it is until the end.
            if (!guard || total <= 0)
                return;
            guard->m_progress = double(received) / double(total);
            guard->rebuild();
        };
        const QString path = co_await installer->download(url, onProgress, cancel);
        if (!guard)
            co_return;
        co_await installer->install(path);
    } catch (...) {
        failure = ErrorText::plain(std::current_exception());
    }
    // On success, or once the dialog is gone, the function returns here. The dialog keeps its
    // downloading look.
    if (!guard || !failure)
        co_return;
    // Only a failure leads here: it restores the buttons, hides the progress and reports the
    // error.
    m_downloading = false;
    m_progress.reset();
    rebuild();
    Snackbar::show(this, QStringLiteral("下载失败：") + *failure);
}

// Derives every visible part from the offer and the download state, so calling it again is always
// safe.
void _UpdateDialog::rebuild()
{
    m_message->setVisible(!m_offer.message.isEmpty());
    m_bar->setVisible(m_downloading);
    m_barText->setVisible(m_downloading);
    const double shown = m_progress.value_or(0.0);
    // The bar's value is clamped to 0..1 before scaling; the percentage text uses the raw
    // fraction.
    m_bar->setValue(int(std::lround(qBound(0.0, shown, 1.0) * 1000)));
    m_barText->setText(QStringLiteral("下载中… ") + QString::number(std::lround(shown * 100)) + QStringLiteral("%"));
    m_later->setVisible(!m_offer.forced && !m_downloading);
    m_update->setVisible(!m_downloading);
    // Visibility changes alter the dialog's height, so the overlay has to lay it out again.
    if (OverlayDialog *overlay = OverlayDialog::of(this))
        overlay->relayout();
}

// The texts of the labels and buttons that are not explicitly hidden, in the order they appear on
// screen. isHidden works before the dialog is shown, where isVisible would not.
QStringList _UpdateDialog::texts() const
{
    QStringList out;
    for (QLabel *l : {m_title, m_current, m_message, m_barText}) {
        if (!l->isHidden())
            out << l->text();
    }
    for (QPushButton *b : {m_later, m_update}) {
        if (!b->isHidden())
            out << b->text();
    }
    return out;
}

int _UpdateDialog::heightForWidth(int width) const
{
    // Uses the layout's height for the given width, since the wrapped labels grow taller as the
    // dialog gets narrower.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}
