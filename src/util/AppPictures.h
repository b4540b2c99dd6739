#pragma once
// The three pictures the launcher takes from its bundle, loaded at first use.
#include "platform/Picture.h"

plat::Picture java_logo();
plat::Picture ico_install();
plat::Picture ico_update();
