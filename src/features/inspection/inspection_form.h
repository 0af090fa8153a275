#pragma once
#include "features/inspection/inspection_rules.h"
#include "models/inspection.h"
#include "models/rental.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kavlo {

class CarMap;
class FField;
class KavloChip;
class KavloStore;
class SaveNotice;

// Opens the hand-over ("checkout") or return ("checkin") record of a rental of the
// context's store. False at once for an unknown rental; true only after a save.
QCoro::Task<bool> showInspectionForm(QWidget *context, QString rentalId, QString kind);

// The dialog's content: edits its own copy of the record until the save.
class InspectionForm : public QWidget {
    Q_OBJECT
public:
    InspectionForm(KavloStore *store, Rental rental, QString kind, InspectionStart start, QWidget *parent = nullptr);
    ~InspectionForm() override;

    const Inspection &record() const { return m_insp; }
    bool copied() const { return m_copied; }
    std::optional<int> selected() const { return m_selected; }
    int uploading() const { return m_uploading; }
    bool saving() const { return m_saving; }
    QStringList uploaded() const { return m_uploaded; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    SaveNotice *saveNotice() const { return m_notice; }
    CarMap *carMap() const { return m_map; }
    // The mark rows, in order (each holds a DropdownField, a QLineEdit and the "Hiq" button).
    QList<QWidget *> markRows() const { return m_markRows; }
    int placeholderCount() const;
    FField *kmField() const { return m_km; }
    const QList<KavloChip *> &fuelChips() const { return m_fuelChips; }
    FField *staffField() const { return m_staff; }
    FField *notesField() const { return m_notes; }
    QCheckBox *acceptedBox() const { return m_accepted; }

    void addMark(double x, double y);
    void selectMark(int index);
    void removeMark(int index);
    void setFuel(int eighths);
    void addPhotos();
    void removePhoto(int index);
    void save();
    void cancel();
    // Told by the dialog when it has closed, saved or not.
    void dialogClosed(bool saved);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> pickAt(QPointer<InspectionForm> self);
    static QCoro::Task<> runAdd(QPointer<InspectionForm> self);
    static QCoro::Task<> runSave(QPointer<InspectionForm> self);
    void buildFuel();
    void rebuildMarks();
    void rebuildPhotos();
    void refreshButtons();
    bool narrow() const;
    void removeStored(QStringList paths);

    QPointer<KavloStore> m_store;
    Rental m_rental;
    QString m_kind;
    Inspection m_insp;
    bool m_copied = false;
    std::optional<int> m_selected;
    int m_uploading = 0;
    bool m_saving = false;
    bool m_closed = false;
    QStringList m_uploaded;
    QStringList m_namedBySave;   // uploads a save on its way or of unknown outcome names: kept on close
    QStringList m_removedStored; // listed by the stored record; deleted once a save dropped them
    std::optional<bool> m_wasNarrow;

    FField *m_at = nullptr;
    FField *m_km = nullptr;
    FField *m_staff = nullptr;
    FField *m_notes = nullptr;
    QCheckBox *m_accepted = nullptr;
    QWidget *m_fuelBox = nullptr;
    QList<KavloChip *> m_fuelChips; // by eighths
    QWidget *m_marksBox = nullptr;
    QLabel *m_photosTitle = nullptr;
    QWidget *m_photosBox = nullptr;
    QWidget *m_photoRow = nullptr;
    CarMap *m_map = nullptr;
    QList<QWidget *> m_markRows;
    SaveNotice *m_notice = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace kavlo
