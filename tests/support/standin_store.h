#pragma once

class StandinService;

// The store endpoints of the stand-in panel: the shop with several plan
// groups (emoji names, feature lines, periods by name and by position, one
// group with no active item), coupons, the public configuration with payment
// switches and community links, balance and page payments, top-up, the order
// list and the backpack switch. Per-account data starts afresh whenever the
// routes are installed again (StandinService::resetRoutes).
void installStandinStoreRoutes(StandinService &service);
