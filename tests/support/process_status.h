#pragma once

// A field of /proc/self/status in MiB: "VmRSS", resident now; "VmHWM", the most ever resident.
// -1 when the field is not there.
double status_mib(const char* field);
