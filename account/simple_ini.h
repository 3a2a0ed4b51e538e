#pragma once

// The INI files hold UTF-8 bytes as they are; no wide-character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // Debian ships the template bodies behind this switch
#include <SimpleIni.h>
