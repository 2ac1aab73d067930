#include "client/shell/CShutterSound.h"

#include "client/widgets/CImageEx.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace vm {

void CShutterSound::Play() {
    // Made on first use on the user-interface thread; it goes with the application object.
    static QPointer<QSoundEffect> effect;
    if (!QCoreApplication::instance()) return;
    if (!effect) {
        effect = new QSoundEffect(QCoreApplication::instance());
        const QString path = QString::fromStdString(CImageEx::Resolve(QString::fromUtf8(kFileName)).string());
        effect->setSource(QUrl::fromLocalFile(path));
    }
    effect->play();
}

}  // namespace vm
