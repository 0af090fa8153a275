#pragma once

#include <QWidget>

#include <functional>

class QMenu;

namespace kavlo {

enum class UploadSource { camera, gallery, pdf };

// The small "Ngarko" chip; its menu asks for a picture or a PDF. There is no camera on a
// desktop, so the menu never offers one.
class UploadButton : public QWidget {
    Q_OBJECT
public:
    UploadButton(std::function<void(UploadSource)> onSelected, const QString &tooltip,
                 const QString &cameraLabel = {}, QWidget *parent = nullptr);

    QMenu *menu() const { return m_menu; }
    // Opens the menu below the chip without waiting for it.
    void openMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    std::function<void(UploadSource)> m_onSelected;
    QMenu *m_menu;
    bool m_hover = false;
};

} // namespace kavlo
