/*
 * Draws cars in side view, front to the left, as vector shapes on a QPainter. paintCar turns a
 * CarSpec into one Geometry, moves and scales the painter to car coordinates, then paints shadow,
 * body, spare wheel where the style has one, and wheels, from back to front. The helpers share no
 * state but the painter and that Geometry, and the silhouette, arches, glass and door cuts are
 * derived from it, so changing one measure moves the parts that depend on it. The parse functions
 * turn words into the style and size of a spec, and renderCatalogPicture paints one car centred on
 * a transparent image.
 */
#include "car_painter.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace kavlo::art {

namespace {

// Car coordinates: x from the front tip (0) to the tail (L), heights above the ground as
// positive numbers; at(x, h) turns them into painter coordinates (y down).
QPointF at(double x, double h)
{
    // Points made here carry the height negated, so code that reads a height back from a point has
    // to write -p.y(); at(0, 58) is the point (0, -58).
    return {x, -h};
}

// The radius is the distance from the corner at which the rounding starts on both edges. The bend
// is a quadratic curve, so it is not the radius of a true circle.
struct Corner {
    QPointF pt;
    double radius;
};

// A closed outline through the corners, each corner rounded by its radius (bounded by half
// of the neighbouring edges), so a handful of points gives a smooth body line.
QPainterPath roundedOutline(const QList<Corner> &corners)
{
    QPainterPath path;
    const qsizetype n = corners.size();
    // Gives the point on the edge from corner i towards a neighbour where the rounding begins.
    // With radius 14 on an edge 20 long the cut is limited to 10, so the cuts of two neighbouring
    // corners can meet in the middle but not cross.
    auto cut = [&](qsizetype i, qsizetype towards) {
        const QPointF a = corners[i].pt;
        const QPointF b = corners[towards].pt;
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        const double r = std::min(corners[i].radius, len / 2.0);
        // Two corners on the same spot give an edge of length 0; returning the corner itself
        // avoids dividing by it.
        return len > 0 ? a + d * (r / len) : a;
    };
    for (qsizetype i = 0; i < n; ++i) {
        // Adding n first keeps the index from going negative: for i = 0 it gives n - 1, the last
        // corner.
        const qsizetype prev = (i + n - 1) % n;
        const qsizetype next = (i + 1) % n;
        const QPointF in = cut(i, prev);
        const QPointF out = cut(i, next);
        if (i == 0)
            path.moveTo(in);
        else
            path.lineTo(in);
        // With the corner as control point the curve leaves both edges without a kink, but it
        // passes inside the corner. A roof with a large radius therefore ends up lower there than
        // its nominal height.
        path.quadTo(corners[i].pt, out);
    }
    path.closeSubpath();
    return path;
}

// The point on the line a→b at height h (heights are positive upwards).
double xAtHeight(QPointF a, QPointF b, double h)
{
    // The points hold negated heights, so they are flipped back before being compared with h.
    const double ha = -a.y();
    const double hb = -b.y();
    if (std::abs(hb - ha) < 1e-6)
        return a.x();
    // t is deliberately free to leave the range 0 to 1. The off-roader's rear belt (132) lies
    // below the base of its rear glass (150), which gives (132 - 192) / (150 - 192) = 1.43, a
    // point on the line extended beyond b.
    const double t = (h - ha) / (hb - ha);
    return a.x() + t * (b.x() - a.x());
}

// Measures of one car in unscaled drawing units. Plain heights such as sill, nose and belt are
// positive, while the QPointF members come from at() and hold theirs negated. The defaults stand
// wherever a style does not set its own value.
struct Geometry {
    double length = 560;
    double wheel = 38;      // tyre radius
    double rimShare = 0.68; // rim radius over tyre radius
    double frontAxle = 0, rearAxle = 0;
    double sill = 18;            // height of the body's lower edge
    double nose = 58;            // height of the front tip
    QPointF hood, screen;        // hood leading edge, windscreen base (car coordinates)
    QPointF roofFront, roofRear; // roof corners
    QPointF deck;                // base of the rear glass
    QPointF tail;                // top of the tail
    double tailLow = 44;         // rear bumper's lower corner
    // Height of the lower window edge at the front and at the back of the glass; the difference
    // makes the belt line rise towards the tail.
    double belt = 100, beltRear = 106;
    double roofFrontRadius = 60, roofRearRadius = 55, screenRadius = 12, deckRadius = 16;
    double tailRadius = 16, noseRadius = 22, hoodRadius = 30;
    // Horizontal distances by which the glass is set back from the windscreen line and forward
    // from the rear glass line.
    double aPillar = 12, cPillar = 30;
    int doors = 4;
    // The numeric value indexes the designs table in paintWheel, so both have to keep the same
    // order.
    enum class Wheel { DoubleFive, SixWide, TenThin } wheelDesign = Wheel::DoubleFive;
    // Adds a third side window behind the rear door, which moves the end of that door from the end
    // of the glass to a pillar.
    bool quarterGlass = false;
    // A bed changes the silhouette, the rear of the glass and the door cuts. The other flags add
    // or recolour parts on the normal outline.
    bool cladding = false, rails = false, softTop = false, bed = false, spare = false;
};

// Design units are fractions of the length for x and pixels for heights.
Geometry geometryFor(const CarSpec &spec)
{
    static const double lengths[] = {0.87, 0.93, 0.985, 1.03};
    // The size is used directly as an index, so its values have to run from 0 to 3 in the order of
    // the table. The lengths come out between 560 * 0.87 = 487.2 and 560 * 1.03 = 576.8.
    const double f = lengths[int(spec.size)];
    Geometry g;
    g.length = 560 * f;
    const double L = g.length;
    // Scales x with the length and leaves heights alone, so a larger size stretches the car
    // instead of enlarging it. The saloon's screen base at 0.34 lies at x = 165.6 on the shortest
    // car and 196.1 on the longest, at height 92 on both.
    auto pt = [L](double fx, double h) { return at(fx * L, h); };
    auto axles = [&](double front, double rear) {
        g.frontAxle = front * L;
        g.rearAxle = rear * L;
    };
    // Each case has to set both axles and the six points from hood to tail, because these start at
    // zero and the outline would collapse without them. Other measures may fall back on the
    // defaults.
    switch (spec.style) {
    case BodyStyle::Saloon:
        g.wheel = 38;
        axles(0.185, 0.79);
        g.hood = pt(0.035, 76), g.screen = pt(0.34, 92);
        g.roofFront = pt(0.49, 146), g.roofRear = pt(0.69, 143);
        g.deck = pt(0.86, 100), g.tail = pt(0.99, 97);
        g.belt = 100, g.beltRear = 106, g.cPillar = 34;
        break;
    case BodyStyle::Fastback:
        g.wheel = 39;
        axles(0.18, 0.795);
        g.sill = 17, g.nose = 54;
        g.hood = pt(0.035, 72), g.screen = pt(0.35, 90);
        g.roofFront = pt(0.50, 140), g.roofRear = pt(0.64, 137);
        // The gap between roofRear and deck sets the slope of the rear glass: 0.295 of the length
        // here, against 0.17 on the saloon and 0.085 on the estate.
        g.deck = pt(0.935, 100), g.tail = pt(0.995, 97);
        g.roofRearRadius = 80, g.deckRadius = 24;
        g.belt = 98, g.beltRear = 105, g.cPillar = 26;
        break;
    case BodyStyle::Hatchback:
        g.wheel = 37;
        axles(0.175, 0.81);
        g.hood = pt(0.04, 80), g.screen = pt(0.31, 96);
        g.roofFront = pt(0.47, 150), g.roofRear = pt(0.81, 146);
        g.deck = pt(0.975, 110), g.tail = pt(0.995, 100);
        g.tailLow = 40, g.roofRearRadius = 40, g.deckRadius = 10, g.tailRadius = 10;
        g.belt = 102, g.beltRear = 110, g.cPillar = 34;
        break;
    case BodyStyle::City:
        g.wheel = 35;
        axles(0.17, 0.82);
        g.sill = 19, g.nose = 62;
        g.hood = pt(0.045, 82), g.screen = pt(0.30, 98);
        g.roofFront = pt(0.46, 154), g.roofRear = pt(0.82, 150);
        g.deck = pt(0.975, 112), g.tail = pt(0.995, 102);
        g.tailLow = 40, g.roofRearRadius = 36, g.deckRadius = 10, g.tailRadius = 10;
        g.belt = 104, g.beltRear = 112, g.cPillar = 30;
        break;
    case BodyStyle::Estate:
        g.wheel = 38;
        axles(0.18, 0.79);
        g.hood = pt(0.035, 76), g.screen = pt(0.33, 92);
        g.roofFront = pt(0.48, 146), g.roofRear = pt(0.90, 141);
        g.deck = pt(0.985, 110), g.tail = pt(0.995, 100);
        g.roofRearRadius = 30, g.deckRadius = 10, g.tailRadius = 10, g.tailLow = 42;
        g.belt = 100, g.beltRear = 106, g.cPillar = 16, g.quarterGlass = true;
        break;
    case BodyStyle::Crossover:
        g.wheel = 41, g.rimShare = 0.66;
        axles(0.18, 0.80);
        g.sill = 28, g.nose = 74;
        g.hood = pt(0.04, 94), g.screen = pt(0.33, 110);
        g.roofFront = pt(0.48, 166), g.roofRear = pt(0.81, 160);
        g.deck = pt(0.965, 124), g.tail = pt(0.99, 114);
        g.tailLow = 52, g.roofRearRadius = 44, g.deckRadius = 12, g.tailRadius = 12;
        g.belt = 118, g.beltRear = 126, g.cPillar = 30, g.cladding = true;
        break;
    case BodyStyle::Suv:
        g.wheel = 44, g.rimShare = 0.68;
        axles(0.175, 0.80);
        g.sill = 32, g.nose = 84;
        g.hood = pt(0.035, 106), g.screen = pt(0.32, 120);
        g.roofFront = pt(0.46, 182), g.roofRear = pt(0.89, 177);
        g.deck = pt(0.985, 136), g.tail = pt(0.995, 122);
        g.tailLow = 58, g.roofFrontRadius = 50, g.roofRearRadius = 26, g.deckRadius = 10;
        g.tailRadius = 10, g.hoodRadius = 26;
        g.belt = 126, g.beltRear = 132, g.cPillar = 16, g.quarterGlass = true;
        g.cladding = true, g.rails = true;
        break;
    case BodyStyle::Offroad:
        g.wheel = 46, g.rimShare = 0.62;
        axles(0.17, 0.78);
        g.sill = 40, g.nose = 104;
        g.hood = pt(0.02, 118), g.screen = pt(0.29, 126);
        g.roofFront = pt(0.40, 192), g.roofRear = pt(0.955, 192);
        g.deck = pt(0.992, 150), g.tail = pt(0.995, 130);
        g.tailLow = 64, g.noseRadius = 10, g.hoodRadius = 12, g.screenRadius = 8;
        g.roofFrontRadius = 22, g.roofRearRadius = 14, g.deckRadius = 8, g.tailRadius = 6;
        g.belt = 130, g.beltRear = 132, g.aPillar = 10, g.cPillar = 14, g.quarterGlass = true;
        g.cladding = true, g.rails = true, g.spare = true;
        break;
    case BodyStyle::Coupe:
        g.wheel = 40, g.rimShare = 0.72;
        axles(0.20, 0.80);
        g.sill = 16, g.nose = 50;
        g.hood = pt(0.035, 66), g.screen = pt(0.38, 86);
        g.roofFront = pt(0.54, 128), g.roofRear = pt(0.66, 125);
        g.deck = pt(0.92, 94), g.tail = pt(0.995, 91);
        g.roofFrontRadius = 50, g.roofRearRadius = 70, g.deckRadius = 30;
        g.belt = 92, g.beltRear = 100, g.cPillar = 22, g.doors = 2;
        break;
    case BodyStyle::Roadster:
        g.wheel = 38, g.rimShare = 0.72;
        axles(0.19, 0.79);
        g.sill = 15, g.nose = 48;
        g.hood = pt(0.035, 64), g.screen = pt(0.44, 86);
        g.roofFront = pt(0.57, 122), g.roofRear = pt(0.69, 120);
        g.deck = pt(0.80, 92), g.tail = pt(0.99, 90);
        g.roofFrontRadius = 30, g.roofRearRadius = 40, g.deckRadius = 20;
        g.belt = 90, g.beltRear = 93, g.cPillar = 20, g.doors = 2, g.softTop = true;
        break;
    case BodyStyle::Van:
        g.wheel = 37;
        axles(0.17, 0.82);
        g.sill = 22, g.nose = 66;
        g.hood = pt(0.03, 88), g.screen = pt(0.20, 108);
        g.roofFront = pt(0.37, 178), g.roofRear = pt(0.93, 174);
        g.deck = pt(0.99, 128), g.tail = pt(0.995, 112);
        g.tailLow = 44, g.roofFrontRadius = 70, g.roofRearRadius = 28, g.deckRadius = 10;
        g.tailRadius = 10, g.screenRadius = 20;
        g.belt = 112, g.beltRear = 118, g.cPillar = 16, g.quarterGlass = true;
        break;
    case BodyStyle::Pickup:
        g.wheel = 44, g.rimShare = 0.64;
        axles(0.17, 0.78);
        g.sill = 36, g.nose = 88;
        g.hood = pt(0.03, 110), g.screen = pt(0.27, 122);
        g.roofFront = pt(0.39, 182), g.roofRear = pt(0.58, 180);
        // Deck and tail share the height 128, which makes the top edge of the bed level. The deck
        // lies only 0.02 of the length behind the roof, so the cab ends almost upright.
        g.deck = pt(0.60, 128), g.tail = pt(0.995, 128);
        g.tailLow = 60, g.roofFrontRadius = 36, g.roofRearRadius = 16, g.deckRadius = 4;
        g.tailRadius = 6;
        g.belt = 126, g.beltRear = 128, g.cPillar = 12, g.cladding = true, g.bed = true;
        break;
    }
    // Has to follow the switch, which sets the base radius. The wheel grows far less than the
    // length: a saloon's 38 becomes 39.2 at factor 0.87 and 39.6 at 1.03.
    g.wheel *= 1.04 * (0.94 + 0.06 * f);
    switch (spec.style) {
    case BodyStyle::Coupe:
    case BodyStyle::Roadster:
    case BodyStyle::Fastback:
        g.wheelDesign = Geometry::Wheel::TenThin;
        break;
    case BodyStyle::Crossover:
    case BodyStyle::Suv:
    case BodyStyle::Offroad:
    case BodyStyle::Pickup:
    case BodyStyle::City:
        g.wheelDesign = Geometry::Wheel::SixWide;
        break;
    default:
        // Reached by saloon, hatchback, estate and van, where the larger sizes get the ten-spoke
        // wheel.
        g.wheelDesign = spec.size >= BodySize::L ? Geometry::Wheel::TenThin : Geometry::Wheel::DoubleFive;
        break;
    }
    return g;
}

// Silver-blue neutrals: light enough to read on the navy tiles, no brand colour.
const QColor kBodyTop(0xDC, 0xE2, 0xEC);
// From roof to sill the paint runs top, upper, shoulder, upper, horizon, reflect, low. The light
// shoulder directly below the windows and the dark horizon halfway down are what make the flat
// shape look curved.
const QColor kBodyShoulder(0xF3, 0xF5, 0xFA);
const QColor kBodyUpper(0xC8, 0xCF, 0xDC);
const QColor kBodyHorizon(0x88, 0x92, 0xA8);
const QColor kBodyReflect(0xB8, 0xC0, 0xCF);
const QColor kBodyLow(0x5E, 0x67, 0x7C);
// Shared by the pillars, window surround, intake, mirror foot, roof bars and bed rail, so a change
// here shows on all of them.
const QColor kTrim(0x1A, 0x1E, 0x27);
const QColor kCladding(0x36, 0x3C, 0x48);
const QColor kLine(0x4E, 0x57, 0x6B);

// Lists the corners from the lower front edge up over the nose, hood and roof to the tail and down
// to the rear bumper; closing the path draws the sill. The wheel arches are still filled here, and
// paintBody subtracts them.
QPainterPath silhouette(const Geometry &g)
{
    const double L = g.length;
    QList<Corner> c;
    // The order matters, since each corner is rounded towards the one before and the one after it
    // in the list.
    c << Corner{at(12, g.sill), 8} << Corner{at(2, g.sill + 16), 14} << Corner{at(0, g.nose), g.noseRadius}
      << Corner{g.hood, g.hoodRadius} << Corner{g.screen, g.screenRadius}
      << Corner{g.roofFront, g.roofFrontRadius} << Corner{g.roofRear, g.roofRearRadius};
    if (g.bed) {
        // Two extra corners form the back wall of the cab: it starts 10 below the roof, at 170,
        // and drops to 128 while x moves by only 2. From there the edge runs level to the tail.
        c << Corner{at(g.deck.x() - 6, -g.roofRear.y() - 10), 6} << Corner{at(g.deck.x() - 4, -g.deck.y()), 4}
          << Corner{g.tail, g.tailRadius};
    } else {
        c << Corner{g.deck, g.deckRadius} << Corner{g.tail, g.tailRadius};
    }
    c << Corner{at(L, g.tailLow), 14} << Corner{at(L - 12, g.sill), 8};
    return roundedOutline(c);
}

QPointF wheelCentre(const Geometry &g, bool front)
{
    // The centre sits one tyre radius above the ground, so the tyre touches height 0 whatever its
    // size.
    return at(front ? g.frontAxle : g.rearAxle, g.wheel);
}

double archRadius(const Geometry &g)
{
    // Leaves a gap of 13 percent between tyre and arch: a 39.2 tyre gets an arch of 44.3.
    return g.wheel * 1.13;
}

QPainterPath archCut(const Geometry &g)
{
    QPainterPath arches;
    const double r = archRadius(g);
    for (bool front : {true, false}) {
        // Negative y is up, so the arch sits 1.5 above the wheel centre and the gap is wider over
        // the tyre. The wells, the flares and the rear door cut in paintBody repeat this offset
        // and have to change with it.
        const QPointF c = wheelCentre(g, front) + QPointF(0, -1.5);
        arches.addEllipse(c, r, r);
    }
    return arches;
}

// Builds the side windows as one piece of glass with four rounded corners, which keeps it parallel
// to the body when a style changes; the pillars are painted over it later.
QPainterPath glassOutline(const Geometry &g)
{
    const double rt = g.softTop ? 9 : 7; // roof thickness over the glass
    // Finds where the windscreen line crosses the belt, then steps back by the pillar. On the
    // saloon (100 - 92) / (146 - 92) = 0.148 of the way from 0.34 to 0.49 gives 0.362 of the
    // length, plus 12.
    const double frontBottom = xAtHeight(g.screen, g.roofFront, g.belt) + g.aPillar;
    const double frontTop = xAtHeight(g.screen, g.roofFront, -g.roofFront.y() - rt) + g.aPillar * 0.9 + 6;
    const double rearTopH = -g.roofRear.y() - rt;
    QPointF rearTop;
    double rearBottom;
    if (g.bed) {
        // With a bed the cab ends in a nearly upright wall, so the glass takes fixed distances
        // from it instead of following a sloping rear window.
        rearTop = at(g.roofRear.x() - 4, rearTopH);
        rearBottom = g.deck.x() - 14;
    } else {
        rearTop = at(g.roofRear.x() - g.cPillar * 0.35, rearTopH);
        // On the saloon the rear line reaches height 106 after 37 / 43 = 0.86 of the drop from
        // roof to deck, at 0.836 of the length, and the glass ends 34 ahead of that.
        rearBottom = xAtHeight(g.roofRear, g.deck, g.beltRear) - g.cPillar;
    }
    QList<Corner> c;
    // Corners run front bottom, front top, rear top, rear bottom. The cap of 26 holds back the
    // fastback, whose roof radius of 80 would otherwise ask for 48.
    c << Corner{at(frontBottom, g.belt), 4}
      << Corner{at(frontTop, -g.roofFront.y() - rt), g.roofFrontRadius * 0.5}
      << Corner{rearTop, std::min(26.0, g.roofRearRadius * 0.6)} << Corner{at(rearBottom, g.beltRear), 6};
    return roundedOutline(c);
}

// Where the door cuts and pillars fall, as fractions of the glass from front to back.
QList<double> pillarShares(const Geometry &g)
{
    // Shares run from front to back. On two-door cars and cars with quarter glass the last one is
    // also the rear edge of the last door, and paintBody relies on that.
    if (g.bed)
        return {0.52};
    if (g.doors == 2)
        return {0.80};
    if (g.quarterGlass)
        return {0.43, 0.79};
    return {0.52};
}

// Paints one wide soft shadow under the whole car and a small darker one under each wheel, which
// makes the tyres seem to press on the ground.
void paintGroundShadow(QPainter &p, const Geometry &g)
{
    p.save();
    const double L = g.length;
    const double w = L * 0.56;
    // The gradient is defined on a unit circle, and the painter's scale flattens circle and
    // gradient together. That gives an elliptical fade, which a radial gradient alone can't.
    QRadialGradient soft(QPointF(0, 0), 1.0);
    soft.setColorAt(0.0, QColor(0, 0, 0, 150));
    soft.setColorAt(0.55, QColor(0, 0, 0, 70));
    soft.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.translate(L / 2, 2);
    // The half width is 0.56 of the length, so the fading edge reaches 6 percent of the length
    // beyond each end of the car.
    p.scale(w, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
    // The scale has to be undone here, because the wheel shadows set their own position and scale
    // in car units.
    p.restore();
    for (bool front : {true, false}) {
        p.save();
        QRadialGradient contact(QPointF(0, 0), 1.0);
        contact.setColorAt(0.0, QColor(0, 0, 0, 190));
        contact.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.translate(front ? g.frontAxle : g.rearAxle, 0.5);
        p.scale(g.wheel * 1.15, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(contact);
        p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
        p.restore();
    }
}

// Paints a wheel around its own centre from back to front: tyre, barrel, brake, spokes, lip, hub.
// turn is in degrees and moves just the spokes, so the light still comes from the top left on both
// wheels.
void paintWheel(QPainter &p, const Geometry &g, QPointF c, double turn)
{
    const double R = g.wheel;
    p.save();
    p.translate(c);
    p.setPen(Qt::NoPen);

    QRadialGradient tyre(QPointF(0, 0), R);
    tyre.setColorAt(0.0, QColor(0x30, 0x34, 0x3D));
    tyre.setColorAt(0.78, QColor(0x24, 0x27, 0x2E));
    tyre.setColorAt(0.93, QColor(0x1A, 0x1C, 0x22));
    tyre.setColorAt(1.0, QColor(0x0E, 0x10, 0x14));
    p.setBrush(tyre);
    p.drawEllipse(QPointF(0, 0), R, R);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3C, 0x41, 0x4C), R * 0.025));
    p.drawEllipse(QPointF(0, 0), R * 0.86, R * 0.86);
    p.setPen(Qt::NoPen);

    // The parts inside the tyre are sized as fractions of this radius, so rimShare alone changes
    // how much rubber shows.
    const double rim = R * g.rimShare;
    // Dark barrel with the brake disc and calliper behind the spokes.
    QRadialGradient barrel(QPointF(0, 0), rim);
    barrel.setColorAt(0.0, QColor(0x3A, 0x40, 0x4C));
    barrel.setColorAt(1.0, QColor(0x14, 0x17, 0x1D));
    p.setBrush(barrel);
    p.drawEllipse(QPointF(0, 0), rim, rim);
    QRadialGradient disc(QPointF(-rim * 0.2, -rim * 0.2), rim * 0.8);
    disc.setColorAt(0.0, QColor(0x8A, 0x91, 0x9E));
    disc.setColorAt(1.0, QColor(0x4A, 0x50, 0x5B));
    p.setBrush(disc);
    p.drawEllipse(QPointF(0, 0), rim * 0.74, rim * 0.74);
    p.setBrush(QColor(0x2C, 0x31, 0x3B));
    p.drawEllipse(QPointF(0, 0), rim * 0.3, rim * 0.3);
    {
        p.save();
        // The calliper is laid out to the right of the hub and then swung upwards, as negative
        // angles turn anticlockwise on screen. The inner save and restore keep the rotation from
        // reaching the spokes.
        p.rotate(-38);
        QPainterPath calliper;
        calliper.addRoundedRect(QRectF(rim * 0.52, -rim * 0.22, rim * 0.3, rim * 0.44), rim * 0.1, rim * 0.1);
        p.setBrush(QColor(0x2A, 0x2E, 0x36));
        p.drawPath(calliper);
        p.restore();
    }

    // Spokes, lit from the top left.
    QLinearGradient metal(QPointF(-rim, -rim), QPointF(rim, rim));
    metal.setColorAt(0.0, QColor(0xFA, 0xFB, 0xFD));
    metal.setColorAt(0.45, QColor(0xC9, 0xCF, 0xDA));
    metal.setColorAt(1.0, QColor(0x7C, 0x85, 0x96));
    // One wheel design: count groups are spread evenly over the circle, and each group holds one
    // spoke per offset.
    struct Spokes {
        int count;
        QList<double> offsets; // degrees, one entry per spoke of a group
        double inner, outer;   // half widths at the hub and at the rim, over the rim radius
    };
    static const Spokes designs[] = {
        {5, {-7.0, 7.0}, 0.075, 0.06}, // five double spokes
        {6, {0.0}, 0.10, 0.14},        // six wide spokes, flaring to the rim
        {10, {0.0}, 0.05, 0.042},      // ten thin spokes
    };
    // Picked by the value of the Wheel enum, in the order of its enumerators.
    const Spokes &design = designs[int(g.wheelDesign)];
    QPainterPath spokes;
    for (int i = 0; i < design.count; ++i) {
        for (double side : design.offsets) {
            // For the front wheel at turn 12 with double spokes, the second group's right-hand
            // spoke stands at 12 + 72 + 7 = 91 degrees, almost straight down because y grows
            // downwards.
            const double a = qDegreesToRadians(turn + i * 360.0 / design.count + side);
            const QPointF dir(std::cos(a), std::sin(a));
            const QPointF nrm(-dir.y(), dir.x());
            // Both ends are hidden by parts painted later: the hub covers the rim up to 0.27 and
            // the lip starts at 0.92, so no gap shows at either end.
            const double inner = rim * 0.24, outer = rim * 0.95;
            const double w1 = rim * design.inner, w2 = rim * design.outer;
            QPainterPath s;
            s.moveTo(dir * inner + nrm * w1);
            s.lineTo(dir * outer + nrm * w2);
            s.lineTo(dir * outer - nrm * w2);
            s.lineTo(dir * inner - nrm * w1);
            s.closeSubpath();
            // Double spokes overlap near the hub. Uniting them gives one contour, so the dark edge
            // draws no line across the overlap and the path's odd-even fill leaves no hole there.
            spokes = spokes.united(s);
        }
    }
    p.setBrush(metal);
    p.drawPath(spokes);
    // A thin dark edge on the spokes' lower side gives them depth.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x40, 0x46, 0x52, 160), rim * 0.012));
    p.drawPath(spokes);
    p.setPen(Qt::NoPen);

    // Rim lip.
    QPainterPath lip;
    lip.addEllipse(QPointF(0, 0), rim, rim);
    QPainterPath lipInner;
    lipInner.addEllipse(QPointF(0, 0), rim * 0.92, rim * 0.92);
    p.setBrush(metal);
    // Subtracting the inner circle leaves a ring, so the spokes already painted inside it stay
    // visible.
    p.drawPath(lip.subtracted(lipInner));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 120), rim * 0.018));
    // Qt takes arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this
    // highlight runs from 40 to 150 degrees across the top.
    p.drawArc(QRectF(-rim * 0.96, -rim * 0.96, rim * 1.92, rim * 1.92), 40 * 16, 110 * 16);
    p.setPen(Qt::NoPen);

    // Hub and centre cap.
    QRadialGradient hub(QPointF(-rim * 0.06, -rim * 0.08), rim * 0.3);
    hub.setColorAt(0.0, QColor(0xF4, 0xF6, 0xFA));
    hub.setColorAt(1.0, QColor(0x8E, 0x97, 0xA8));
    p.setBrush(hub);
    p.drawEllipse(QPointF(0, 0), rim * 0.27, rim * 0.27);
    p.setBrush(QColor(0x22, 0x27, 0x31));
    p.drawEllipse(QPointF(0, 0), rim * 0.13, rim * 0.13);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QPointF(-rim * 0.035, -rim * 0.04), rim * 0.045, rim * 0.045);
    p.restore();
}

void paintSpare(QPainter &p, const Geometry &g)
{
    const double h = g.wheel * 1.7;
    const double bottom = g.tailLow + 6;
    // The tyre is seen edge on, 16 thick, and starts 4 inside the tail so that no gap opens
    // between them. As y is negated, the top of the box is the negative of its upper height.
    const QRectF box(g.length - 4, -(bottom + h), 16, h);
    QLinearGradient tyre(box.topLeft(), box.topRight());
    tyre.setColorAt(0.0, QColor(0x1C, 0x1F, 0x26));
    tyre.setColorAt(0.6, QColor(0x34, 0x39, 0x43));
    tyre.setColorAt(1.0, QColor(0x16, 0x18, 0x1E));
    p.setPen(Qt::NoPen);
    p.setBrush(tyre);
    p.drawRoundedRect(box, 7, 14);
    p.setBrush(QColor(0x48, 0x4F, 0x5C));
    p.drawRect(QRectF(box.left() - 4, box.center().y() - 5, 8, 10));
}

// Paints the body in layers, each covering the edges of the one before: wells, paint, cladding,
// soft top, glass, door cuts, mirror, lamps, roof bars and finally the outlines. Many shapes are
// drawn too large on purpose and trimmed by a clip, so the pairs of save and restore have to stay
// matched.
void paintBody(QPainter &p, const Geometry &g)
{
    const double L = g.length;
    const QPainterPath outline = silhouette(g);
    const QPainterPath arches = archCut(g);
    // The outline without the arch circles. Both versions are needed: the full outline bounds the
    // wells, the cut one takes the paint.
    const QPainterPath body = outline.subtracted(arches);
    const double roofH = -g.roofFront.y();

    // Wheel wells: the dark inside of the arches.
    {
        QPainterPath wells;
        const double r = archRadius(g);
        for (bool front : {true, false})
            wells.addEllipse(wheelCentre(g, front) + QPointF(0, -1.5), r, r);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0A, 0x0C, 0x11));
        // Limiting the circles to the outline keeps the dark wells from showing below the sill,
        // where there is no body.
        p.drawPath(wells.intersected(outline));
    }

    // Paint: a studio reflection — bright shoulder, a darker horizon band, a lighter
    // ground reflection and the shaded sill.
    auto stop = [&](double h) { return std::clamp((roofH - h) / (roofH - g.sill), 0.0, 1.0); };
    // The gradient runs from roof to sill, and stop() turns a height into a position on it. For
    // the saloon (roof 146, sill 18) the shoulder at height 96 lies at (146 - 96) / 128 = 0.39 and
    // the horizon at 59 lies at 0.68.
    QLinearGradient paint(at(0, roofH), at(0, g.sill));
    paint.setColorAt(0.0, kBodyTop);
    paint.setColorAt(stop(g.belt + 2), kBodyUpper);
    // Only six units below the previous stop, which makes a crisp bright edge under the windows
    // instead of a slow fade.
    paint.setColorAt(stop(g.belt - 4), kBodyShoulder);
    const double lowerSpan = g.belt - g.sill;
    paint.setColorAt(stop(g.belt - lowerSpan * 0.30), kBodyUpper);
    paint.setColorAt(stop(g.belt - lowerSpan * 0.50), kBodyHorizon);
    paint.setColorAt(stop(g.belt - lowerSpan * 0.60), kBodyReflect);
    paint.setColorAt(1.0, kBodyLow);
    p.setPen(Qt::NoPen);
    p.setBrush(paint);
    p.drawPath(body);

    p.save();
    // With this clip the shading and sill rectangles below can reach past the car and still end
    // exactly at its edge.
    p.setClipPath(body);
    // Ends turn away from the light.
    QLinearGradient ends(at(0, 0), at(L, 0));
    ends.setColorAt(0.0, QColor(0x20, 0x28, 0x3C, 90));
    // The same colour with alpha 0 fades the shade out evenly; the middle of the car keeps its
    // paint unchanged.
    ends.setColorAt(0.12, QColor(0x20, 0x28, 0x3C, 0));
    ends.setColorAt(0.86, QColor(0x20, 0x28, 0x3C, 0));
    ends.setColorAt(1.0, QColor(0x20, 0x28, 0x3C, 110));
    p.setBrush(ends);
    p.drawRect(QRectF(-10, -roofH - 40, L + 20, roofH + 60));

    // Character line: a light crease with its shadow beneath.
    const double crease = g.belt - lowerSpan * 0.24;
    // The crease rises with the belt: on the saloon its base height goes from 80.3 in front to
    // 88.0 at the tail.
    const double creaseRear = g.beltRear - lowerSpan * 0.22;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.6));
    p.drawLine(at(g.hood.x() + 18, crease + 3), at(L - 6, creaseRear));
    p.setPen(QPen(QColor(0x55, 0x5F, 0x75, 90), 1.4));
    // Both ends lie 2.2 below the light line, so the shadow stays parallel to it.
    p.drawLine(at(g.hood.x() + 18, crease + 0.8), at(L - 6, creaseRear - 2.2));

    // Shaded sill, or the dark cladding of the taller cars.
    if (g.cladding) {
        QLinearGradient clad(at(0, g.sill + 22), at(0, g.sill));
        clad.setColorAt(0.0, QColor(0x44, 0x4A, 0x57));
        clad.setColorAt(1.0, QColor(0x26, 0x2A, 0x33));
        p.setPen(Qt::NoPen);
        p.setBrush(clad);
        // Reaches from 20 above the sill to 4 below it, and the clip trims the rest. doorBottom
        // stops the doors one unit above this edge.
        p.drawRect(QRectF(-10, -(g.sill + 20), L + 20, 24));
    } else {
        QLinearGradient sill(at(0, g.sill + 12), at(0, g.sill));
        sill.setColorAt(0.0, QColor(0x4A, 0x53, 0x66, 0));
        sill.setColorAt(1.0, QColor(0x3A, 0x42, 0x53, 200));
        p.setPen(Qt::NoPen);
        p.setBrush(sill);
        p.drawRect(QRectF(-10, -(g.sill + 12), L + 20, 14));
    }
    p.restore();

    if (g.cladding) {
        // Flares around the arches.
        p.save();
        p.setClipPath(outline.subtracted(arches));
        const double r = archRadius(g);
        p.setBrush(Qt::NoBrush);
        // Centred at r + 3.5, the 9 wide pen covers r - 1 to r + 8. The clip removes the part
        // inside the arch, so the flare meets the arch edge without a strip of paint between.
        p.setPen(QPen(kCladding, 9, Qt::SolidLine, Qt::FlatCap));
        for (bool front : {true, false})
            p.drawEllipse(wheelCentre(g, front) + QPointF(0, -1.5), r + 3.5, r + 3.5);
        p.restore();
    }

    // Glass.
    const QPainterPath glass = glassOutline(g);
    if (g.softTop) {
        // The folded-up fabric roof: dark, matt, with a seam.
        QPainterPath above;
        // The rectangle ends at height belt + 1, so its overlap with the outline is the part of
        // the car above the belt. Taking the glass away from that leaves the cloth.
        above.addRect(QRectF(-10, -(roofH + 40), L + 20, roofH + 40 - g.belt - 1));
        QPainterPath top = outline.intersected(above);
        QLinearGradient cloth(at(0, roofH), at(0, g.belt));
        cloth.setColorAt(0.0, QColor(0x3A, 0x3F, 0x4A));
        cloth.setColorAt(1.0, QColor(0x1E, 0x22, 0x2A));
        p.setPen(Qt::NoPen);
        p.setBrush(cloth);
        p.drawPath(top.subtracted(glass));
    }
    QLinearGradient tint(at(0, roofH), at(0, g.belt));
    tint.setColorAt(0.0, QColor(0x44, 0x51, 0x6E));
    tint.setColorAt(0.45, QColor(0x22, 0x2A, 0x40));
    tint.setColorAt(1.0, QColor(0x10, 0x15, 0x24));
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawPath(glass);

    // The pillars, door cuts, mirror and chrome line are placed from this box, so a change to the
    // glass outline moves them too.
    const QRectF gb = glass.boundingRect();
    const QList<double> shares = pillarShares(g);
    p.save();
    p.setClipPath(glass);
    // Sky reflection sweeping across the glass.
    QPainterPath sweep;
    // Both reflections lean by 16 percent of the glass width and run 2 past its top and bottom,
    // where the clip hides their ends.
    sweep.moveTo(gb.left() + gb.width() * 0.18, gb.top() - 2);
    sweep.lineTo(gb.left() + gb.width() * 0.46, gb.top() - 2);
    sweep.lineTo(gb.left() + gb.width() * 0.30, gb.bottom() + 2);
    sweep.lineTo(gb.left() + gb.width() * 0.02, gb.bottom() + 2);
    sweep.closeSubpath();
    QLinearGradient sky(gb.topLeft(), gb.bottomLeft());
    sky.setColorAt(0.0, QColor(255, 255, 255, 70));
    sky.setColorAt(1.0, QColor(255, 255, 255, 8));
    p.setBrush(sky);
    p.drawPath(sweep);
    QPainterPath sweep2;
    sweep2.moveTo(gb.left() + gb.width() * 0.52, gb.top() - 2);
    sweep2.lineTo(gb.left() + gb.width() * 0.58, gb.top() - 2);
    sweep2.lineTo(gb.left() + gb.width() * 0.42, gb.bottom() + 2);
    sweep2.lineTo(gb.left() + gb.width() * 0.36, gb.bottom() + 2);
    sweep2.closeSubpath();
    p.drawPath(sweep2);
    // Pillars in satin black.
    for (double s : shares) {
        const double x = gb.left() + gb.width() * s;
        QPainterPath pillar;
        // Ten units wide and shifted 3 to the rear at the top, so the pillar leans slightly back.
        pillar.moveTo(x - 5, gb.bottom() + 2);
        pillar.lineTo(x + 5, gb.bottom() + 2);
        pillar.lineTo(x + 8, gb.top() - 2);
        pillar.lineTo(x - 2, gb.top() - 2);
        pillar.closeSubpath();
        p.setBrush(kTrim);
        p.drawPath(pillar);
    }
    p.restore();
    // Window surround and the chrome line at the belt.
    p.setBrush(Qt::NoBrush);
    // Drawn once the glass clip is gone, so the line lies on both sides of the glass edge and
    // covers the cut ends of the pillars.
    p.setPen(QPen(kTrim, 2.4));
    p.drawPath(glass);
    p.setPen(QPen(QColor(0xF2, 0xF5, 0xFA), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(gb.left() + 6, g.belt - 1.8), at(gb.right() - 6, g.beltRear - 1.8));

    // Door cuts.
    auto cutLine = [&](const QPainterPath &path) {
        // Draws a light copy 1.1 to the right and the dark line over it, which reads as a groove.
        // The brush has to be cleared, because drawPath would also fill an open curve.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 130), 1.2));
        p.drawPath(path.translated(1.1, 0));
        p.setPen(QPen(kLine, 1.3));
        p.drawPath(path);
    };
    const double doorBottom = g.sill + (g.cladding ? 21 : 7);
    // The arch reaches 1.13 wheel radii from the axle, so 1.28 leaves a strip of body between the
    // arch and the door.
    const double frontCutX = g.frontAxle + g.wheel * 1.28;
    {
        p.save();
        p.setClipPath(body);
        QPainterPath front;
        const double top = gb.left() - 3;
        // top and low are x positions of the cut's two ends. Normally the foot lies 7 ahead of the
        // top, but the arch may push it back: on the van at length factor 0.985 the glass starts
        // near 128 and the arch limit is 143.
        const double low = std::max(top - 7, frontCutX);
        front.moveTo(at(top, g.belt + 1));
        front.cubicTo(at(top - 1, g.belt - 24), at(low, doorBottom + 26), at(low, doorBottom));
        cutLine(front);
        // B-pillar cuts run straight down; the last door's rear edge bends to meet the arch.
        const bool endsAtPillar = g.doors == 2 || g.quarterGlass;
        // Pillars that have a door on both sides. A last pillar that ends the rear door is left
        // out and becomes doorEnd, so a two-door car has an empty list here.
        QList<double> middle;
        for (qsizetype i = 0; i < shares.size() - (endsAtPillar ? 1 : 0); ++i)
            middle << gb.left() + gb.width() * shares[i];
        const double doorEnd = endsAtPillar ? gb.left() + gb.width() * shares.last() : gb.right() - 4;
        // The lambda is called at once, so beltAt is a number: the belt height at the door's end.
        // Halfway along glass that rises from 100 to 106 it would be 103.
        const double beltAt = [&](double x) {
            return g.belt + (g.beltRear - g.belt) * std::clamp((x - gb.left()) / gb.width(), 0.0, 1.0);
        }(doorEnd);
        for (double x : middle) {
            QPainterPath cut;
            cut.moveTo(at(x, g.belt + (g.beltRear - g.belt) * 0.5));
            cut.lineTo(at(x - 1, doorBottom));
            cutLine(cut);
        }
        QPainterPath rear;
        rear.moveTo(at(doorEnd - 4, beltAt - 3));
        if (g.bed) {
            rear.lineTo(at(doorEnd, doorBottom));
            // Starts a second, separate line in the same path: the gap between cab and bed.
            rear.moveTo(at(g.deck.x() - 2, -g.deck.y() - 3));
            rear.lineTo(at(g.deck.x() - 2, doorBottom));
        } else {
            // Two units more than the arch, so the cut ends just outside its edge.
            const double r = archRadius(g) + 2;
            // Meet the arch well below the belt, lower on cars whose arches reach up high.
            const double room = std::clamp((beltAt - 26 - g.wheel - 1.5) / r, 0.2, 1.0);
            // theta is measured from the rearward direction upwards, so values past 90 degrees lie
            // on the front of the arch. A belt of 106, wheel 39.5 and r 46.6 give a room of 0.84
            // and about 123 degrees, a point 80 high, 26 below the belt. The clamp on room keeps
            // asin in its range, and the floor of 118 degrees keeps the point ahead of the arch
            // top.
            const double theta = std::max(qDegreesToRadians(118.0), M_PI - std::asin(room));
            const QPointF meet(g.rearAxle + r * std::cos(theta), g.wheel + 1.5 + r * std::sin(theta));
            // If the arch point lies behind the door's end, curving to it would pull the door
            // backwards, so the cut drops straight to the door's lower edge.
            if (meet.x() > doorEnd - 4)
                rear.lineTo(at(doorEnd - 6, doorBottom)); // the door ends well ahead of the arch
            else
                rear.cubicTo(at(doorEnd - 4, beltAt - 24), at(meet.x() + 6, meet.y() + 26),
                             at(meet.x(), meet.y()));
        }
        cutLine(rear);
        // Door handles, just ahead of each door's rear edge.
        QList<double> handles;
        // The value is the handle's left edge. A handle is 22 wide, so 36 leaves 14 between it and
        // the end of the front door, or of the only door when there is no middle pillar.
        handles << (middle.isEmpty() ? doorEnd : middle.first()) - 36;
        if (!middle.isEmpty())
            handles << doorEnd - 58; // clear of the rear edge as it bends towards the arch
        for (double hx : handles) {
            const double hy = g.belt - 16;
            QLinearGradient hg(at(0, hy + 3), at(0, hy - 3));
            hg.setColorAt(0.0, QColor(0xF6, 0xF8, 0xFC));
            hg.setColorAt(1.0, QColor(0x7E, 0x88, 0x9C));
            p.setPen(QPen(QColor(0x5A, 0x63, 0x77), 0.8));
            p.setBrush(hg);
            p.drawRoundedRect(QRectF(hx, -(hy + 3), 22, 6), 3, 3);
        }
        p.restore();
    }

    if (g.bed) {
        // Bed rail cap and tailgate seam.
        p.setPen(QPen(kTrim, 3, Qt::SolidLine, Qt::RoundCap));
        // The rail lies one unit above the bed's edge and takes its heights from deck and tail, so
        // it would follow a sloping bed as well.
        p.drawLine(at(g.deck.x() - 4, -g.deck.y() + 1), at(L - 6, -g.tail.y() + 1));
        p.setPen(QPen(kLine, 1.3));
        p.drawLine(at(L - 16, -g.tail.y() - 4), at(L - 16, g.tailLow + 6));
    }

    // Mirror on the door, just behind the A-pillar.
    {
        // Placed from the front of the glass, and painted after glass and doors because it
        // overlaps both.
        const double mx = gb.left() + 2;
        const double my = g.belt + 2;
        QPainterPath mirror;
        mirror.moveTo(at(mx + 2, my - 2));
        mirror.cubicTo(at(mx - 8, my + 2), at(mx - 6, my + 16), at(mx + 6, my + 17));
        mirror.lineTo(at(mx + 22, my + 15));
        mirror.cubicTo(at(mx + 28, my + 12), at(mx + 26, my), at(mx + 20, my - 2));
        mirror.closeSubpath();
        QLinearGradient mg(at(0, my + 17), at(0, my - 2));
        mg.setColorAt(0.0, kBodyShoulder);
        mg.setColorAt(1.0, kBodyHorizon);
        p.setPen(QPen(kLine, 1.0));
        p.setBrush(mg);
        p.drawPath(mirror);
        p.setPen(Qt::NoPen);
        p.setBrush(kTrim);
        p.drawRect(QRectF(mx + 8, -(my + 1), 8, 4));
    }

    // Lamps and intake stay on the body, clear of the wheel arches.
    p.save();
    // The lamps are drawn slightly past the body, for example 1 beyond the tail point, and this
    // clip trims them to its curve.
    p.setClipPath(body);
    // Head lamp along the nose, with a daytime light strip.
    {
        // The lamp starts at the nose and follows the hood's leading edge, so its slant comes from
        // the style, while its rear end is a fixed 44 behind that edge.
        const double hx = g.hood.x();
        const double hh = -g.hood.y();
        QPainterPath lamp;
        lamp.moveTo(at(2.5, g.nose + 2));
        lamp.cubicTo(at(hx * 0.4, hh - 2), at(hx + 14, hh - 3), at(hx + 44, hh - 7));
        lamp.cubicTo(at(hx + 40, hh - 13), at(hx + 30, hh - 16), at(hx + 18, hh - 16));
        lamp.cubicTo(at(hx, hh - 15), at(8, g.nose - 6), at(2.5, g.nose + 2));
        lamp.closeSubpath();
        QLinearGradient lens(at(0, hh), at(hx + 44, hh - 16));
        lens.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
        lens.setColorAt(0.5, QColor(0xD6, 0xE4, 0xFF));
        lens.setColorAt(1.0, QColor(0x5E, 0x6F, 0x92));
        p.setPen(QPen(kTrim, 1.2));
        p.setBrush(lens);
        p.drawPath(lamp);
        p.setPen(QPen(QColor(255, 255, 255, 235), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at(hx * 0.6, hh - 5.5), at(hx + 30, hh - 8));
    }

    // Front intake and the lower lip.
    {
        QPainterPath intake;
        // The intake is placed from the sill, so it rises with the taller bodies.
        const double y0 = g.sill + 8;
        intake.moveTo(at(3.5, y0 + 14));
        intake.lineTo(at(26, y0 + 12));
        intake.quadTo(at(32, y0 + 8), at(26, y0 + 3));
        intake.lineTo(at(9, y0 + 2));
        intake.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kTrim);
        p.drawPath(intake);
    }

    // Tail lamp, wrapping the rear corner.
    {
        // Measured down from the top of the tail: the lamp fills the band from 4 to 16 below it
        // and reaches about 44 forward along the side.
        const double th = -g.tail.y();
        const double tx = g.tail.x();
        QPainterPath lamp;
        lamp.moveTo(at(tx + 1, th - 4));
        lamp.lineTo(at(tx - 40, th - 6));
        lamp.quadTo(at(tx - 44, th - 11), at(tx - 38, th - 14));
        lamp.lineTo(at(L - 0.5, th - 16));
        lamp.closeSubpath();
        QLinearGradient red(at(tx - 40, th - 6), at(L, th - 16));
        red.setColorAt(0.0, QColor(0xFF, 0x8A, 0x7A));
        red.setColorAt(0.4, QColor(0xE2, 0x3B, 0x30));
        red.setColorAt(1.0, QColor(0x7A, 0x14, 0x12));
        p.setPen(QPen(QColor(0x3A, 0x0C, 0x0C), 1.0));
        p.setBrush(red);
        p.drawPath(lamp);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xB0, 0x1E, 0x1A));
        p.drawRoundedRect(QRectF(L - 10, -(g.tailLow + 14), 8, 4), 2, 2);
    }
    p.restore();

    if (g.rails) {
        // Roof bars sitting on the roof line, with their feet.
        const double x0 = g.roofFront.x() + g.roofFrontRadius * 0.35, x1 = g.roofRear.x() - 8;
        // The bar starts 0.35 of the corner radius behind the front roof corner (17.5 on the SUV),
        // because the rounded roof falls away near the corner itself. Separate front and rear
        // heights let it follow a sloping roof.
        const double h0 = -g.roofFront.y() - 1, h1 = -g.roofRear.y() - 1;
        QPainterPath bar;
        bar.moveTo(at(x0, h0 + 2));
        bar.lineTo(at(x0 + 8, h0 + 6));
        bar.lineTo(at(x1 - 8, h1 + 6));
        bar.lineTo(at(x1, h1 + 2));
        bar.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kTrim);
        p.drawPath(bar);
        p.setPen(QPen(QColor(0x9A, 0xA3, 0xB4), 1.2));
        p.drawLine(at(x0 + 10, h0 + 5.6), at(x1 - 10, h1 + 5.6));
    }

    // Crisp outline and a top rim light, for contrast on a dark tile.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3E, 0x46, 0x58, 200), 1.1));
    p.drawPath(body);
    p.save();
    QPainterPath upper;
    // Reaches down to height belt - 8, so the white line is kept to the upper part of the car.
    upper.addRect(QRectF(-10, -(roofH + 40), L + 20, roofH + 40 - g.belt + 8));
    p.setClipPath(upper);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
    // Shifted down by 1.2, the light falls just inside the dark outline along the roof instead of
    // covering it.
    p.drawPath(outline.translated(0, 1.2));
    p.restore();
}

} // namespace

// Matches the exact lower-case word. An unknown word returns false and leaves *style as it was, so
// the caller has to check the result; the table is built once, on the first call.
bool parseStyle(const QString &word, BodyStyle *style)
{
    static const QHash<QString, BodyStyle> names{{"saloon", BodyStyle::Saloon},
                                                 {"fastback", BodyStyle::Fastback},
                                                 {"hatchback", BodyStyle::Hatchback},
                                                 {"city", BodyStyle::City},
                                                 {"estate", BodyStyle::Estate},
                                                 {"crossover", BodyStyle::Crossover},
                                                 {"suv", BodyStyle::Suv},
                                                 {"offroad", BodyStyle::Offroad},
                                                 {"coupe", BodyStyle::Coupe},
                                                 {"roadster", BodyStyle::Roadster},
                                                 {"van", BodyStyle::Van},
                                                 {"pickup", BodyStyle::Pickup}};
    const auto it = names.find(word);
    if (it == names.end())
        return false;
    *style = *it;
    return true;
}

// Works like parseStyle: only the single letters s, m, l and x match, and on failure *size is not
// touched.
bool parseSize(const QString &word, BodySize *size)
{
    static const QHash<QString, BodySize> names{
        {"s", BodySize::S}, {"m", BodySize::M}, {"l", BodySize::L}, {"x", BodySize::X}};
    const auto it = names.find(word);
    if (it == names.end())
        return false;
    *size = *it;
    return true;
}

// centreX and ground are in the caller's coordinates: the middle of the car's length and the line
// the tyres stand on. scale is the number of caller units per car unit. The painter's state is
// restored at the end.
void paintCar(QPainter &p, const CarSpec &spec, double centreX, double ground, double scale)
{
    const Geometry g = geometryFor(spec);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centreX, ground);
    p.scale(scale, scale);
    // Painter transforms apply to points in reverse order: the car is first centred on x = 0, then
    // scaled, then moved into place. That way the scale does not shift its centre.
    p.translate(-g.length / 2, 0);
    paintGroundShadow(p, g);
    paintBody(p, g);
    if (g.spare)
        paintSpare(p, g);
    // Wheels come last because they cover the dark wells. The turns differ by 35 degrees, about
    // half the 72 degree step of the double-spoke design, so there the two wheels don't look
    // alike.
    paintWheel(p, g, wheelCentre(g, true), 12);
    paintWheel(p, g, wheelCentre(g, false), 47);
    p.restore();
}

QImage renderCatalogPicture(const CarSpec &spec)
{
    QImage img(640, 360, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The longest body, 576.8 units, becomes 594 pixels here and leaves about 23 on either side;
    // the space below 304 is for the shadow.
    paintCar(p, spec, 320, 304, 1.03);
    // The painter would otherwise still be active on the image when it is returned.
    p.end();
    return img;
}

} // namespace kavlo::art
