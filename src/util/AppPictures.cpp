#include "util/AppPictures.h"

#include "platform/Application.h"

namespace {

// A picture that failed to load is tried again at the next use.
plat::Picture cached(plat::Picture& slot, const char* name) {
  if (!slot.valid()) slot = plat::Picture::load(plat::resourceFile(std::string(name) + ".png"));
  return slot;
}

plat::Picture g_java, g_install, g_update;

}  // namespace

plat::Picture java_logo() { return cached(g_java, "java_logo"); }
plat::Picture ico_install() { return cached(g_install, "ico_install"); }
plat::Picture ico_update() { return cached(g_update, "ico_update"); }
