#include "AppIcon.h"

#include <cstddef>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace {

struct IconImage {
    int size;
    const unsigned char* data;
    std::size_t length;
};

#include "AppIconData.inc"  // kAppIconImages[], generated from shell/icons/*.png

}  // namespace

wxIconBundle LoadAppIconBundle() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxIconBundle bundle;
    for (const IconImage& image : kAppIconImages) {
        wxMemoryInputStream stream(image.data, image.length);
        wxImage picture(stream, wxBITMAP_TYPE_PNG);
        if (!picture.IsOk()) continue;  // as with the icon resource, a missing size is no failure
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(picture));
        bundle.AddIcon(icon);
    }
    return bundle;
}
