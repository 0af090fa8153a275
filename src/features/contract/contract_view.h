#pragma once
#include "features/contract/contract_pdf.h"
#include "models/rental.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kavlo {

class KavloChip;
class KavloStore;
class SegmentedButton;

// Opens the contract of `rental` over the current page, full window; completes when it closes.
QCoro::Task<> showContract(QWidget *context, Rental rental);

// The contract preview with its language, kasko choice, printing and saving. Reads the car
// and the settings from the store at each build; never writes the rental.
class ContractView : public QWidget {
    Q_OBJECT
public:
    // Below this width the page is narrow: no hint line, the save control an icon.
    static constexpr int narrowBelow = 700;
    static constexpr int maxPageWidth = 800;

    ContractView(KavloStore *store, Rental rental, QWidget *parent = nullptr);
    ~ContractView() override;

    QString lang() const { return m_lang; }
    bool kasko() const { return m_kasko; }
    void setLang(const QString &lang);
    void setKasko(bool kasko);
    // The document for the current choices.
    ContractPdf pdf() const;
    // "sq-false", "en-true": a change of either choice builds the preview again.
    QString previewKey() const;
    QString title() const;

    // What the preview shows now.
    bool isBuilding() const { return m_building; }
    QString errorText() const;
    // The pages shown, laid out as they are saved and printed; null before the first build.
    const contract::DocumentLayout *layout() const { return m_layout ? &*m_layout : nullptr; }
    QList<QImage> pageImages() const { return m_images; }
    bool isNarrow() const { return m_narrow; }

    QCoro::Task<> save();
    QCoro::Task<> print();

signals:
    // A build finished and its pages (or its failure) are shown.
    void previewShown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QCoro::Task<> buildPreview(int generation);
    void showPages(contract::DocumentLayout layout);
    void showFailure(const QString &error);
    void renderPages();
    void updateWidth();
    QWidget *makeAppBar();
    QWidget *makePreview();

    KavloStore *m_store;
    Rental m_rental;
    QString m_lang = QStringLiteral("sq");
    bool m_kasko;
    bool m_narrow = false;
    bool m_building = false;
    int m_generation = 0;

    SegmentedButton *m_langs = nullptr;
    QWidget *m_chipSlot = nullptr;
    QPointer<KavloChip> m_chip;
    QPushButton *m_saveText = nullptr;
    QToolButton *m_saveIcon = nullptr;
    QToolButton *m_print = nullptr;
    QLabel *m_hint = nullptr;
    QStackedWidget *m_states = nullptr;
    QLabel *m_error = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_pagesLayout = nullptr;
    QList<QLabel *> m_pageLabels;
    QList<QImage> m_images;
    std::optional<contract::DocumentLayout> m_layout;
    int m_renderedWidth = 0;
};

} // namespace kavlo
