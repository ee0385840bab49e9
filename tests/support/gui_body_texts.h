#pragma once

#include <QStringList>

class BackpackPage;
class OrderPage;
class TicketDetailPage;
class TicketListPage;

// The texts a list page's body shows, in widget order, read from outside the
// page: what a user reads there (labels; on pages whose body has buttons,
// their texts too). Each page's form keeps what its tests compare.
QStringList bodyTexts(const OrderPage *page);
QStringList bodyTexts(const BackpackPage *page);
QStringList bodyTexts(const TicketListPage *page);
QStringList bodyTexts(const TicketDetailPage *page);
