#pragma once

// A field of /proc/self/status in MiB: "VmRSS", resident now; "VmHWM", the most ever resident.
// -1 when the field is not there.
double status_mib(const char* field);

// How many of the process's open descriptors lead to files in `folder`, named or not.
int descriptors_into(const char* folder);
