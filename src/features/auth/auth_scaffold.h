#pragma once
#include <QWidget>

class QBoxLayout;
class QScrollArea;

namespace kavlo {

class BrandLockup;
class KavloCard;

// The side panel of the sign-in frame: brand, headline, features and the car picture.
class HeroPicture;

class HeroPanel : public QWidget {
    Q_OBJECT
public:
    explicit HeroPanel(QWidget *parent = nullptr);

    // The height the panel's text needs at the panel's width.
    int textHeight() const;
    bool showsPicture() const;
    QScrollArea *scrollArea() const { return m_scroll; }

    // Less room than this under the text and the car is left out.
    static constexpr int kMinPicture = 120;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollArea *m_scroll;
    QWidget *m_body;
    HeroPicture *m_picture = nullptr;
};

// The frame of the login, registration and blocked pages: the card centred on the page,
// with the side panel on a wide window when the page asks for it.
class AuthScaffold : public QWidget {
    Q_OBJECT
public:
    AuthScaffold(QWidget *content, int maxWidth, bool hero, QWidget *parent = nullptr);

    bool showsHero() const;
    bool showsLockup() const;
    HeroPanel *heroPanel() const { return m_hero; }
    KavloCard *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void fitColumn();

    bool m_wantsHero;
    HeroPanel *m_hero = nullptr;
    QScrollArea *m_area;
    BrandLockup *m_lockup;
    KavloCard *m_card;
    QWidget *m_column;
    int m_maxWidth;
    bool m_wide = false;
};

} // namespace kavlo
