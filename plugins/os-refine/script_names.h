// The file name of every script OsRefine runs from ./scripts/, for the hosts
// that give it a scripts folder (tests and benchmark).
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> script_names() {
  const char* const scripts[] = {
    "get_Notification_state", "get_update_state", "get_devices_state", "get_whitelist_state",
    "crashscreen_state", "get_touch_state", "extension_state", "get_hibernate_state",
    "hibernate_swap_check", "hibernate_support", "rt_support", "add_hibernate_button", "add_power_button", "hibernate_OFF",
    "get_energyall_state", "get_energysleep_state", "get_energymode_state",
    "get_hdmionoff_state", "get_faststartup_state", "get_display_state", "get_display_list",
    "get_uart_state", "get_power_mode", "get_cpu_core_list", "get_power_mode_list",
    "Notification_ON", "Notification_OFF", "crashscreen_ON", "crashscreen_OFF",
    "set_energyall_mode", "set_energysleep_mode", "set_energymode", "set_hdmionoff_mode",
    "set_faststartup_mode", "Auto_update_ON", "Auto_update_OFF", "hibernate_ON",
    "hibernate_memory_check", "hibernate_set", "set_display_mode", "set_uart_mode",
    "set_power_mode", "set_cpu_core", "get_package_info", "usbguard_restart",
    "usbguard_status", "currentdevices_ON", "currentdevices_OFF", "touch_ID",
    "add_touch_rules", "clean_block_rule", "gestures_ON", "gestures_OFF"};
  const char* const classes[] = {"Keyboard", "Mouse",   "Wireless_Keyboard_Mouse", "Audio",
                                 "Camera",   "USB_Hub", "Printer",                 "USB_storage"};
  std::vector<std::string> names;
  for (const char* name : scripts) names.push_back(std::string(name) + ".sh");
  for (const char* device : classes) {
    names.push_back(std::string("get_whitelist_") + device + ".sh");
    names.push_back(std::string("whitelist_") + device + ".sh");
  }
  return names;
}
