#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QString>

#include <functional>
#include <optional>

class Container;
class QWidget;

// Where the router and the main shell take the screens that other parts of
// the program provide. A screen that has not landed yet is stood in for by a
// page that shows only its title; putting the real one in is a change of one
// line here.

QWidget *createLoginScreen(Container &container, QWidget *parent);
// Tab i of the main shell: home, rules, store, me.
QWidget *createTabScreen(int index, Container &container, QWidget *parent);
// The account pages the profile menu opens on the page stack `context` is in.
enum class AccountPage { backpack, topUp, orders };
void openAccountPage(QWidget *context, AccountPage page, Container &container);
void openCustomerService(QWidget *context, std::optional<UserInfo> userInfo, std::optional<SubscribeInfo> subscribeInfo,
                         std::optional<QString> planName);
