// Settings that finish within their request: confirmed toggles, self-confirming
// switches, display manager, serial ports, power management and package lookup.
#pragma once

int ProcessNotification(const char*, char*, void*, void*);
int Processcrashscreen(const char*, char*, void*, void*);
int Processenergyall(const char*, char*, void*, void*);
int Processenergysleep(const char*, char*, void*, void*);
int Processenergymode(const char*, char*, void*, void*);
int Processhdmionoff(const char*, char*, void*, void*);
int Processfaststartup(const char*, char*, void*, void*);
int Processdisplaymanager(const char*, char*, void*, void*);
int Processpowermanager(const char*, char*, void*, void*);
int Processuart(const char*, char*, void*, void*);
int ProcessPackage(const char*, char*, void*, void*);
