#include "pages/screen_slots.h"

#include "pages/home/home_page.h"
#include "pages/login/login_page.h"
#include "widgets/frosted_nav_bar.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget *titledPage(const QString &title, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *col = new QVBoxLayout(page);
    auto *label = new QLabel(title, page);
    label->setObjectName(QStringLiteral("slotTitle"));
    QFont f = label->font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    return page;
}

} // namespace

QWidget *createLoginScreen(Container &container, QWidget *parent)
{
    return new LoginPage(parent, &container);
}

QWidget *createTabScreen(int index, Container &container, QWidget *parent)
{
    if (index == 0)
        return new HomePage(parent, &container);
    return titledPage(_FrostedNavBar::tabs().value(index).label, parent);
}

void openCustomerService(QWidget *, std::optional<UserInfo>, std::optional<SubscribeInfo>, std::optional<QString>)
{
    // The customer-chat page is not part of this build yet.
}
