// How a C function is exported from a shared object (or an executable linked
// with the symbol named for export): default visibility in a build whose
// default is hidden.
#pragma once

#define SKINH_EXPORT extern "C" __attribute__((visibility("default")))
