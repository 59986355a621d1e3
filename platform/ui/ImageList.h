#pragma once

// A list of small pictures of one size, shared by actions, menus, tool bars
// and list views through a picture index.

#include <QIcon>
#include <QObject>
#include <QPixmap>

#include <vector>

namespace platform::ui {

class TImageList : public QObject {
public:
    explicit TImageList(QObject* parent = nullptr, int width = 16, int height = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FPictures.size()); }

    // Adds a picture, scaled to the list's size when it differs; gives its index.
    int Add(const QPixmap& picture);
    // Adds a picture given in the XPM form (a C array of strings).
    int AddXpm(const char* const* xpm);
    // The picture at the index; a null pixmap when there is none.
    QPixmap Picture(int index) const;
    QIcon Icon(int index) const;

private:
    int FWidth;
    int FHeight;
    std::vector<QPixmap> FPictures;
};

// Pictures drawn for the suite, 16 x 16 on a transparent ground unless said.
namespace pictures {
QPixmap EmptyCheckBox();   // on white
QPixmap TickedCheckBox();  // on white
QPixmap NewDocument();
QPixmap OpenFolder();
QPixmap SaveDisk();
QPixmap SaveAll();         // a stack of two disks: "save the generated files"
QPixmap Options();         // a sheet with sliders: "settings of the project"
}  // namespace pictures

}  // namespace platform::ui
