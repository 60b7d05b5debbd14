// Flash erase and download with progress and messages.
#pragma once

namespace t51 {

void eraseFlash();
void downloadFlash();
void reportDownload();
int programFlashImage();

} // namespace t51
