// The "state" command: one item, or the listing of everything the platform offers.
#pragma once

int ProcessState(const char*, char*, void*, void*);
