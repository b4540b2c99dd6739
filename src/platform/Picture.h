#pragma once
// Pictures from the bundle, and the application (Dock) icon they are drawn on.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Picture {
 public:
  Picture() = default;
  static Picture load(const std::filesystem::path& file);
  bool valid() const { return impl_ != nullptr; }
  int Width() const;
  int Height() const;
  // The QImage behind it (window classes only).
  const void* image() const { return impl_.get(); }

 private:
  std::shared_ptr<void> impl_;
};

// The application icon: the Dock icon on macOS, every window's icon elsewhere.
namespace dock {

struct DrawCall {
  int srcX, srcY, srcW, srcH;
  int x, y, w, h;
};

// Width of the icon's drawing surface.
int Width();
// Draws the source rectangle of pic scaled into the destination rectangle.
// Throws NilObjectException for an invalid picture.
void DrawPicture(const Picture& pic, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH);
// Shows the changed icon at once.
void UpdateNow();
// What has been drawn so far (for tests).
std::vector<DrawCall> drawCalls();
void reset();

}  // namespace dock
}  // namespace plat
