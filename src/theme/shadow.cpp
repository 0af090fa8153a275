#include "theme/shadow.h"

#include <QCache>
#include <QEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace kavlo {

namespace {

// The blur radius of the design is turned into a Gaussian sigma the usual way.
qreal sigmaOf(qreal blur)
{
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// The side of the tiles a long shadow's middle is laid down in.
constexpr int kTile = 64;

int extentOf(qreal blur)
{
    return int(std::ceil(sigmaOf(blur) * 3));
}

// A tiled fill of many lines: the raster engine hands a fill of more than about a hundred
// lines to the thread pool in parts, and waking its threads costs far more than a shadow's
// edge of a few pixels a line. Strips of fewer lines are filled here, pixel for pixel the same.
void fillInStrips(QPainter &p, const QRect &r, const QBrush &brush)
{
    constexpr int kStrip = 64;
    for (int y = r.top(); y <= r.bottom(); y += kStrip)
        p.fillRect(QRect(r.left(), y, r.width(), std::min(kStrip, r.bottom() + 1 - y)), brush);
}

void boxBlurLine(const uchar *src, uchar *dst, int n, int stride, int r)
{
    if (r <= 0) {
        for (int i = 0; i < n; ++i)
            dst[i * stride] = src[i * stride];
        return;
    }
    const int w = 2 * r + 1;
    int acc = 0;
    for (int i = -r; i <= r; ++i)
        acc += (i >= 0 && i < n) ? src[i * stride] : 0;
    for (int i = 0; i < n; ++i) {
        dst[i * stride] = uchar((acc + w / 2) / w);
        const int out = i - r, in = i + r + 1;
        acc += (in < n ? src[in * stride] : 0) - (out >= 0 ? src[out * stride] : 0);
    }
}

// Three box blurs approximate a Gaussian of the given sigma; the radius of each pass.
std::array<int, 3> blurRadii(qreal sigma)
{
    const int n = 3;
    const double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    const int m = int(std::round(mIdeal));
    std::array<int, 3> radii{};
    for (int pass = 0; pass < n; ++pass)
        radii[size_t(pass)] = ((pass < m ? wl : wu) - 1) / 2;
    return radii;
}

void blurAlpha(QImage &img, qreal sigma)
{
    if (sigma <= 0)
        return;
    const int w = img.width(), h = img.height(), bpl = int(img.bytesPerLine());
    std::vector<uchar> tmp(size_t(bpl) * h);
    for (const int r : blurRadii(sigma)) {
        uchar *data = img.bits();
        for (int y = 0; y < h; ++y)
            boxBlurLine(data + y * bpl, tmp.data() + y * bpl, w, 1, r);
        for (int x = 0; x < w; ++x)
            boxBlurLine(tmp.data() + x, data + x, h, bpl, r);
    }
}

// How far from the box's edge its shadow still differs from one edge pixel to the next:
// the rounded corner, a pixel of antialiasing, and what the blur reaches.
int cornerReach(qreal radius, qreal blur)
{
    int reach = int(std::ceil(radius)) + 1;
    if (sigmaOf(blur) > 0)
        for (const int r : blurRadii(sigmaOf(blur)))
            reach += r;
    return reach;
}

QImage shadowImageOf(const QSize &box, qreal radius, const BoxShadow &s)
{
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(radius)
                            .arg(s.color.rgba())
                            .arg(s.blur);
    if (QImage *hit = cache.object(key))
        return *hit;
    const int e = extentOf(s.blur);
    QImage mask(box.width() + 2 * e, box.height() + 2 * e, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(e, e, box.width(), box.height()), radius, radius);
    }
    blurAlpha(mask, sigmaOf(s.blur));
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const int a0 = s.color.alpha();
    for (int y = 0; y < out.height(); ++y) {
        const uchar *m = mask.constScanLine(y);
        auto *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int a = a0 * m[x] / 255;
            o[x] = qRgba(s.color.red() * a / 255, s.color.green() * a / 255, s.color.blue() * a / 255, a);
        }
    }
    cache.insert(key, new QImage(out));
    return out;
}

// Every shadow of a shape laid down once into one picture the size of their reach, for a box
// of that size; null when that picture would be too large to make (a card of a thousand rows),
// which then paints its shadows one by one. A surface's own inside covers the middle of its
// picture, so of a covered shape only the four bands around that middle are kept: a card's
// picture is mostly middle, and a page of cards kept whole holds tens of megabytes.
struct ShapeShadow {
    // A piece of the picture: where it lies (the box's top left at (0, 0)), as `img`, or
    // tiled with `img` from the piece's top left on.
    struct Part {
        QRect where;
        QImage img;
        bool tiled = false;
    };
    // The whole picture, or the bands above, below, left and right of what the surface
    // covers.
    QList<Part> parts;

    qsizetype bytes() const
    {
        qsizetype n = 0;
        for (const Part &part : parts)
            n += part.img.sizeInBytes();
        return n;
    }
};

// Adds a band of `img` to `parts`. Along a straight edge every line across a band is the
// same (a long box is shadowed from a short one with its middle line repeated): such a run
// of equal lines is kept as kRun of them, tiled over the run less kRun at each end. Those
// ends stay with the lines before and after it, so a smooth scaling at a piece's edge reads
// the same pixels as it did in the whole band.
void addBand(QList<ShapeShadow::Part> &parts, const QImage &img, const QRect &band, const QPoint &origin,
             bool across)
{
    constexpr int kRun = 32;
    const QImage whole = img.copy(band);
    // `across`: a band above or below, whose columns repeat; else one beside, whose rows do.
    const int length = across ? whole.width() : whole.height();
    const auto same = [&](int a, int b) {
        if (!across)
            return std::memcmp(whole.constScanLine(a), whole.constScanLine(b), size_t(whole.bytesPerLine())) == 0;
        for (int y = 0; y < whole.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
            if (line[a] != line[b])
                return false;
        }
        return true;
    };
    // The longest run of equal lines, [from, to).
    int from = 0, to = 0;
    for (int start = 0; start < length;) {
        int end = start + 1;
        while (end < length && same(start, end))
            ++end;
        if (end - start > to - from)
            from = start, to = end;
        start = end;
    }
    const QRect where = band.translated(-origin);
    if (to - from < 4 * kRun) {
        parts.append({where, whole});
        return;
    }
    // Lines [a, b) of the band: where they lie, and where in `whole`.
    const auto lines = [&](const QRect &r, int a, int b) {
        return across ? QRect(r.left() + a, r.top(), b - a, r.height()) : QRect(r.left(), r.top() + a, r.width(), b - a);
    };
    const QRect inWhole = whole.rect();
    parts.append({lines(where, 0, from + kRun), whole.copy(lines(inWhole, 0, from + kRun))});
    parts.append({lines(where, from + kRun, to - kRun), whole.copy(lines(inWhole, from, from + kRun)), true});
    parts.append({lines(where, to - kRun, length), whole.copy(lines(inWhole, to - kRun, length))});
}

std::shared_ptr<const ShapeShadow> shapeShadow(const QSize &box, qreal radius, const QList<BoxShadow> &shadows,
                                               int coverInset)
{
    QMarginsF reach;
    for (const BoxShadow &s : shadows) {
        const QMarginsF m = shadowReach(s);
        reach = QMarginsF(qMax(reach.left(), m.left()), qMax(reach.top(), m.top()), qMax(reach.right(), m.right()),
                          qMax(reach.bottom(), m.bottom()));
    }
    const QMargins m = reach.toMargins() + QMargins(1, 1, 1, 1);
    const QPoint origin(m.left(), m.top());
    const QSize size = box.grownBy(m);
    constexpr qint64 kMaxPixels = 1 << 20;
    if (qint64(size.width()) * size.height() > kMaxPixels)
        return nullptr;
    static QCache<QString, std::shared_ptr<const ShapeShadow>> cache(32 * 1024); // kilobytes
    QString key = QStringLiteral("%1x%2/%3/%4").arg(box.width()).arg(box.height()).arg(radius).arg(coverInset);
    for (const BoxShadow &s : shadows)
        key += QStringLiteral("/%1,%2,%3,%4").arg(s.color.rgba()).arg(s.offset.x()).arg(s.offset.y()).arg(s.blur);
    if (const auto *hit = cache.object(key))
        return *hit;
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        for (const BoxShadow &s : shadows)
            paintBoxShadow(p, QRectF(origin, box), radius, s);
    }
    auto kept = std::make_shared<ShapeShadow>();
    const QRect picture(QPoint(0, 0), size);
    const QRect inside = coverInset > 0 ? QRect(origin, box).adjusted(coverInset, coverInset, -coverInset, -coverInset)
                                        : QRect();
    if (inside.isEmpty() || !picture.contains(inside)) {
        kept->parts.append({picture.translated(-origin), img});
    } else {
        const QRect bands[] = {
            QRect(0, 0, size.width(), inside.top()),
            QRect(QPoint(0, inside.bottom() + 1), picture.bottomRight()),
            QRect(QPoint(0, inside.top()), QPoint(inside.left() - 1, inside.bottom())),
            QRect(QPoint(inside.right() + 1, inside.top()), QPoint(picture.right(), inside.bottom())),
        };
        for (int i = 0; i < 4; ++i)
            if (!bands[i].isEmpty())
                addBand(kept->parts, img, bands[i], origin, i < 2);
    }
    std::shared_ptr<const ShapeShadow> out = std::move(kept);
    cache.insert(key, new std::shared_ptr<const ShapeShadow>(out), int(out->bytes() / 1024) + 1);
    return out;
}

// One per parent widget: paints the parent, then the shadows of its casters in stacking order,
// before Qt paints the children themselves.
class ShadowHost : public QObject {
public:
    explicit ShadowHost(QWidget *parent) : QObject(parent), m_parent(parent)
    {
        setObjectName(QStringLiteral("kavlo-shadow-host"));
        parent->installEventFilter(this);
    }
    static ShadowHost *of(QWidget *parent)
    {
        auto *h =
            parent->findChild<ShadowHost *>(QStringLiteral("kavlo-shadow-host"), Qt::FindDirectChildrenOnly);
        return h ? h : new ShadowHost(parent);
    }
    void add(ShadowCaster *c)
    {
        if (!m_casters.contains(c))
            m_casters.append(c);
    }
    void remove(ShadowCaster *c) { m_casters.removeAll(c); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_parent || event->type() != QEvent::Paint || m_inPaint)
            return false;
        m_inPaint = true;
        static_cast<QObject *>(m_parent)->event(event); // the parent's own painting first
        m_inPaint = false;
        const QRegion region = static_cast<QPaintEvent *>(event)->region();
        QPainter p(m_parent);
        p.setClipRegion(region);
        for (const QPointer<ShadowCaster> &c : std::as_const(m_casters)) {
            if (!c || !c->widget()->isVisibleTo(m_parent))
                continue;
            const ShadowCaster::Shape shape = c->shape();
            const QPointF origin = c->widget()->mapTo(m_parent, QPoint(0, 0));
            const QRectF box = shape.box.translated(origin);
            // A shadow away from what is painted is not made at all: a card that changed its
            // size would first lay its new shadow picture down.
            QRectF reach = box;
            for (const BoxShadow &s : shape.shadows)
                reach |= box + shadowReach(s);
            if (!region.intersects(reach.toAlignedRect().adjusted(-2, -2, 2, 2)))
                continue;
            // A surface paints its inside opaque over its shadow: blending a card-sized middle
            // of shadow there only to cover it costs more than the rest of the window.
            const bool covered = c->widget()->property(ShadowCaster::surfaceProperty).toBool();
            const int r = int(std::ceil(shape.radius)) + 1;
            const QRect inside = covered ? box.toAlignedRect().adjusted(r, r, -r, -r) : QRect();
            if (box.topLeft() == box.toAlignedRect().topLeft() && paintWhole(p, box, shape, covered ? r : 0, region))
                continue;
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (!inside.isEmpty()) {
                p.setClipRegion(QRegion(reach.toAlignedRect().adjusted(-2, -2, 2, 2)) - QRegion(inside),
                                Qt::IntersectClip);
            }
            for (const BoxShadow &s : shape.shadows)
                paintBoxShadow(p, box, shape.radius, s);
            p.restore();
        }
        return true;
    }

private:
    // The shape's shadows from their one kept picture: a blit of each part of it (the bands
    // around what the surface covers, `coverInset` in from its edge) that meets what is
    // painted, one rectangle of the painted region at a time: through a clip of several
    // rectangles, or with smooth pixmap transforms on, the painter blends pixel runs instead
    // of blitting. False when there is no picture.
    static bool paintWhole(QPainter &p, const QRectF &box, const ShadowCaster::Shape &shape, int coverInset,
                           const QRegion &region)
    {
        if (shape.shadows.isEmpty() || box.isEmpty())
            return true;
        const QRect aligned = box.toAlignedRect();
        const auto kept = shapeShadow(aligned.size(), shape.radius, shape.shadows, coverInset);
        if (!kept)
            return false;
        // On a high-density screen the picture is scaled up: smoothly, as the shadows always were.
        const bool scaled = p.deviceTransform().type() > QTransform::TxTranslate;
        p.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
        const QPointF brushOrigin = p.brushOrigin();
        for (const ShapeShadow::Part &piece : kept->parts) {
            const QRect part = piece.where.translated(aligned.topLeft());
            if (piece.tiled)
                p.setBrushOrigin(part.topLeft());
            for (const QRect &painted : region) {
                const QRect shown = part & painted;
                if (shown.isEmpty())
                    continue;
                p.setClipRect(shown);
                if (piece.tiled)
                    fillInStrips(p, shown, QBrush(piece.img));
                else
                    p.drawImage(shown.topLeft(), piece.img, shown.translated(-part.topLeft()));
            }
        }
        p.setBrushOrigin(brushOrigin);
        p.setClipRegion(region);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        return true;
    }

private:
    QWidget *m_parent;
    QList<QPointer<ShadowCaster>> m_casters;
    bool m_inPaint = false;
};

void leaveHost(QWidget *parent, ShadowCaster *c)
{
    if (parent)
        if (auto *h =
                parent->findChild<ShadowHost *>(QStringLiteral("kavlo-shadow-host"), Qt::FindDirectChildrenOnly))
            h->remove(c);
}

} // namespace

QMarginsF shadowReach(const BoxShadow &s)
{
    const qreal e = extentOf(s.blur);
    return QMarginsF(qMax<qreal>(0, e - s.offset.x()), qMax<qreal>(0, e - s.offset.y()),
                     qMax<qreal>(0, e + s.offset.x()), qMax<qreal>(0, e + s.offset.y()));
}

QImage boxShadowImage(const QSize &box, qreal radius, const BoxShadow &s)
{
    return shadowImageOf(box, radius, s);
}

void paintBoxShadow(QPainter &p, const QRectF &box, qreal radius, const BoxShadow &s)
{
    if (s.color.alpha() == 0 || box.isEmpty())
        return;
    const QSize size = box.toAlignedRect().size();
    const int e = extentOf(s.blur);
    const QPointF at(box.left() - e + s.offset.x(), box.top() - e + s.offset.y());
    // Along a long edge the shadow is the same at every pixel: a large box (a card of a
    // thousand rows) takes the shadow of a small one and repeats its middle line, rather than
    // blurring megapixels. Exact only without scaling; a scaled painter draws it whole.
    const int c = cornerReach(radius, s.blur);
    const bool longX = size.width() > 2 * c + 1, longY = size.height() > 2 * c + 1;
    if ((!longX && !longY) || p.transform().type() > QTransform::TxTranslate) {
        p.drawImage(at, shadowImageOf(size, radius, s));
        return;
    }
    const QSize small(longX ? 2 * c + 1 : size.width(), longY ? 2 * c + 1 : size.height());
    const QImage img = shadowImageOf(small, radius, s);
    // Cuts of the small image (0: before its middle line, 1: the line, 2: after) and where
    // they go in the large one, in image pixels from its top left.
    const auto cuts = [e, c](int full, int smallFull, bool isLong) -> std::array<std::pair<int, int>, 6> {
        if (!isLong)
            return {{{0, smallFull}, {0, 0}, {0, 0}, {0, full}, {0, 0}, {0, 0}}};
        const int head = e + c, tail = smallFull - head - 1;
        return {{{0, head},
                 {head, 1},
                 {head + 1, tail},
                 {0, head},
                 {head, full - head - tail},
                 {full - tail, tail}}};
    };
    const auto xs = cuts(size.width() + 2 * e, small.width() + 2 * e, longX);
    const auto ys = cuts(size.height() + 2 * e, small.height() + 2 * e, longY);
    const QPoint origin(qRound(at.x()), qRound(at.y()));
    // A long edge mostly lies outside what is painted: fill only what can show.
    QRect shown(origin, QSize(size.width() + 2 * e, size.height() + 2 * e));
    if (p.hasClipping())
        shown &= p.clipBoundingRect().toAlignedRect();
    if (const QPaintEngine *engine = p.paintEngine(); engine && !engine->systemClip().isEmpty())
        shown &= engine->systemClip().boundingRect().translated(-p.deviceTransform().map(QPoint(0, 0)));
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const auto [sx, sw] = xs[size_t(i)];
            const auto [tx, tw] = xs[size_t(i + 3)];
            const auto [sy, sh] = ys[size_t(j)];
            const auto [ty, th] = ys[size_t(j + 3)];
            if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
                continue;
            const QRect target(origin + QPoint(tx, ty), QSize(tw, th));
            if (!target.intersects(shown))
                continue;
            if (sw == tw && sh == th) {
                p.drawImage(target.topLeft(), img.copy(sx, sy, sw, sh));
            } else {
                // The middle line repeated: a tiled brush lays it down pixel for pixel, in
                // tiles wide enough to be blended a run at a time.
                const int kw = sw == tw ? sw : std::min(tw, kTile), kh = sh == th ? sh : std::min(th, kTile);
                QImage tile(kw, kh, img.format());
                for (int y = 0; y < kh; ++y) {
                    const auto *from =
                        reinterpret_cast<const QRgb *>(img.constScanLine(sy + (sh == th ? y : 0)));
                    auto *to = reinterpret_cast<QRgb *>(tile.scanLine(y));
                    for (int x = 0; x < kw; ++x)
                        to[x] = from[sx + (sw == tw ? x : 0)];
                }
                p.save();
                p.setBrushOrigin(target.topLeft());
                fillInStrips(p, target & shown, QBrush(tile));
                p.restore();
            }
        }
    }
}

ShadowCaster::ShadowCaster(QWidget *widget, ShapeFn shape) : QObject(widget), m_shape(std::move(shape))
{
    widget->installEventFilter(this);
    hookParent();
}

// A widget deleted while shown gets no hide event: its shadow, which spills past what Qt
// repaints for it, would stay on the parent.
ShadowCaster::~ShadowCaster()
{
    if (!m_parent)
        return;
    leaveHost(m_parent, this);
    m_parent->update(m_lastReach);
}

ShadowCaster *ShadowCaster::attach(QWidget *widget, ShapeFn shape)
{
    return new ShadowCaster(widget, std::move(shape));
}

QWidget *ShadowCaster::widget() const
{
    return static_cast<QWidget *>(parent());
}

// Shadows are painted on the nearest ancestor that paints a background of its own: the
// transparent containers between it and the widget do not cover them, and the ancestor's
// larger area leaves room for them to spill.
QWidget *ShadowCaster::surfaceBelow(QWidget *w)
{
    QWidget *p = w->parentWidget();
    while (p && !p->isWindow() && !p->autoFillBackground() && !p->testAttribute(Qt::WA_StyledBackground) &&
           !p->property(surfaceProperty).toBool())
        p = p->parentWidget();
    return p;
}

void ShadowCaster::hookParent()
{
    QWidget *p = surfaceBelow(widget());
    if (p == m_parent)
        return;
    leaveHost(m_parent, this);
    m_parent = p;
    if (p)
        ShadowHost::of(p)->add(this);
}

QRect ShadowCaster::reachInParent() const
{
    const Shape s = m_shape();
    QRectF r = s.box;
    for (const BoxShadow &b : s.shadows)
        r = r.united(s.box.marginsAdded(shadowReach(b)));
    return r.translated(widget()->mapTo(m_parent, QPoint(0, 0))).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void ShadowCaster::refresh()
{
    if (!m_parent)
        return;
    const QRect now = reachInParent();
    m_parent->update(m_lastReach.united(now));
    m_lastReach = now;
}

bool ShadowCaster::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget()) {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
            hookParent();
            refresh();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            refresh();
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace kavlo
