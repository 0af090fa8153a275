#pragma once
#include "core/clock.h"
#include "features/contract/contract_layout.h"
#include "features/contract/contract_texts.h"
#include "models/car.h"
#include "models/company_settings.h"
#include "models/inspection.h"
#include "models/rental.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QPagedPaintDevice;

namespace kavlo {

// The rental contract of one rental as A4 pages, in Albanian or English. Made for one
// generation; every build lays out a new document.
class ContractPdf {
public:
    ContractPdf(Rental rental, std::optional<Car> car, CompanySettings settings, QString lang, bool kasko,
                const Clock &clock);

    // Loads the fonts when needed, lays out on this thread and writes the PDF on a worker.
    QCoro::Task<QByteArray> build() const;
    // The laid-out pages, for painting onto a printer.
    QCoro::Task<contract::DocumentLayout> layout() const;
    QString fileName() const;

    const ContractTexts &t() const;
    QString w(const QString &word) const;

    const Rental &rental() const { return m_rental; }
    bool kasko() const { return m_kasko; }

    // The font assets read by the first build; tests point them elsewhere. Empties the slots.
    static void setFontAssets(const QString &regular, const QString &bold);
    // Whether both fonts are loaded, and their application font ids (-1 when not).
    static bool fontsLoaded();
    static std::pair<int, int> fontIds();

private:
    static contract::DocumentFonts _loadFonts();
    QList<contract::FlowItem> _body(const contract::Measure &m) const;
    contract::Box _head(const contract::Measure &m) const;
    QString _brand() const;
    QString _legal() const;
    QString companyAddress() const;
    QString issuedOn() const;
    contract::Box _h(const contract::Measure &m, const QString &title, double width) const;
    contract::Box _two(const contract::Box &left, const contract::Box &right, double width) const;
    contract::Box _block(const contract::Measure &m, const QString &title,
                         const QList<std::pair<QString, QString>> &rows, double width) const;
    contract::Box _kvRow(const contract::Measure &m, const QString &label, const QString &value,
                         double width) const;
    contract::Box _priceRow(const contract::Measure &m, const QString &label, const QString &value, double width,
                            bool bold = false) const;
    QList<contract::Box> _inspection(const contract::Measure &m, const QString &heading, const Inspection &in,
                                     const QList<DamageMark> &earlier, const QList<DamageMark> &added) const;
    contract::Box _signatures(const contract::Measure &m, double width) const;
    contract::Box footer(const contract::Measure &m, int page, int pages) const;
    QList<std::pair<QString, QString>> lesseeRows() const;
    QList<std::pair<QString, QString>> priceRows() const;

    Rental m_rental;
    std::optional<Car> m_car;
    CompanySettings m_settings;
    QString m_lang;
    bool m_kasko;
    const Clock &m_clock;
};

} // namespace kavlo
