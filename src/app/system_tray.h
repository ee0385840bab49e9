#pragma once

class TrayService;

// The process-wide tray service over the system's tray icon. It is made here,
// in the GUI library, because that icon needs the widget toolkit; the service
// itself is part of the core library and takes the icon from a factory.
TrayService &systemTrayService();
