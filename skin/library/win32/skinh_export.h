// How a C function is exported from a DLL or from the program's executable:
// an entry in its export table.
#pragma once

#define SKINH_EXPORT extern "C" __declspec(dllexport)
