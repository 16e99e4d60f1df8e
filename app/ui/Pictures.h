#pragma once
// Registers the window's pictures (":/pictures/...") once; the library is
// static, so nothing else pulls them in.
namespace folio::app {
void InitWindowPictures();
}
