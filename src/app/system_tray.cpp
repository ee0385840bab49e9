#include "app/system_tray.h"

#include "services/tray_service.h"

TrayService &systemTrayService()
{
    // Lives until the process ends: the quit sequence removes the icon while
    // the application objects that use it are still alive.
    static TrayService *service = new TrayService([] { return TrayIcon::createSystem(); });
    return *service;
}
