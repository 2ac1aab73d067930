#pragma once
// The first window of the client until the main window and its video wall take its place: it shows
// where the client keeps its files and the devices of the local list.
#include <QWidget>

namespace vm {

class CKestrelWorker;

class CStartWindow : public QWidget {
public:
    explicit CStartWindow(CKestrelWorker& worker, QWidget* parent = nullptr);
};

}  // namespace vm
