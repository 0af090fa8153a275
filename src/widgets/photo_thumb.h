#pragma once

#include "core/photo_storage.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>

class QToolButton;

namespace kavlo {

class Spinner;

// A stored picture as a square thumbnail. Each build asks for a fresh signed link; the
// picture itself comes from the shared image cache when it holds that link. A tap opens
// the picture large; the optional badge removes it.
class PhotoThumb : public QWidget {
    Q_OBJECT
public:
    enum class State { pending, loaded, broken };

    PhotoThumb(PhotoStorage &storage, const QString &path, int size, std::function<void()> onRemove = {},
               QWidget *parent = nullptr);

    State state() const { return m_state; }
    QString path() const { return m_path; }
    QUrl url() const { return m_url; }
    QToolButton *removeButton() const { return m_remove; }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

signals:
    void stateChanged(kavlo::PhotoThumb::State state);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *) override;

private:
    static QCoro::Task<void> load(QPointer<PhotoThumb> self, PhotoStorage *storage, QString path);
    void setState(State s);

    PhotoStorage &m_storage;
    QString m_path;
    int m_size;
    std::function<void()> m_onRemove;
    State m_state = State::pending;
    QUrl m_url;
    QImage m_image;
    Spinner *m_spinner;
    QToolButton *m_remove = nullptr;
};

} // namespace kavlo
