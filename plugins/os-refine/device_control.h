// USB device control and touch/gesture control: sequences of usbguard scripts.
#pragma once

/// The USB device classes of the allow-list, in their fixed order.
inline constexpr const char* DeviceClasses[] = {"Keyboard", "Mouse",  "Wireless_Keyboard_Mouse",
                                                "Audio",    "Camera", "USB_Hub",
                                                "Printer",  "USB_storage"};

int ProcessDevicecontrol(const char*, char*, void*, void*);
int Processtouchcontrol(const char*, char*, void*, void*);
