#pragma once

class StandinService;

// The content endpoints of the stand-in panel: the announcement, the notice
// channel (hashtags as JSON text and as arrays), tickets with messages by the
// owner and by staff, invitations with paybacks, and the daily check-in.
// Per-account data starts afresh whenever the routes are installed again.
void installStandinContentRoutes(StandinService &service);
