#include "services/tray_service.h"

// The process-wide tray service shows the system's tray icon. It is made here,
// in the GUI library, because that icon needs the widget toolkit; the service
// itself is part of the core library.
TrayService &TrayService::instance()
{
    static TrayService *service = new TrayService([] { return TrayIcon::createSystem(); });
    return *service;
}
