#pragma once

#include "features/fleet/car_form_values.h"
#include "models/car.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QPushButton;

namespace kavlo {

class CarExpensesSection;
class DocFilesField;
class DropdownField;
class FField;
class HostedDialog;
class KavloStore;
class PageServices;
class PhotoStorage;
class SaveNotice;

// Adds a car (none) or edits one in a form dialog; completes when the dialog closes.
QCoro::Task<> showCarForm(QWidget *context, std::optional<Car> car = std::nullopt);

// Files stored while one editor is open. Outlives the editor's widgets, because an
// upload may end after the dialog has gone and a save may still be on its way.
struct CarFormUploads {
    PhotoStorage *storage = nullptr;
    QObject *keeper = nullptr; // holds the detached removals
    QStringList uploaded;      // in upload order
    QSet<QString> kept;        // named by the car a save stored
    QSet<QString> unsure;      // named by a car a save of unknown outcome may have stored
    QSet<QString> swept;
    bool closed = false;
    bool busy = false; // a save or a delete is on its way

    // Removes every upload no stored car names, once the dialog is closed and nothing is
    // on its way.
    void sweep();
};

// The editor's content: the car's fields, its documents and (for a stored car) its
// expenses, with the save, delete and cancel buttons.
class CarForm : public QWidget {
    Q_OBJECT
public:
    // `services`: the opener's window's seams (file dialogs, pictures, links).
    CarForm(KavloStore *store, std::optional<Car> car, PageServices &services, QWidget *parent = nullptr);

    // Ties the form's clean-up to the dialog that shows it.
    void attach(HostedDialog *dialog);

    bool isNew() const { return !m_car.has_value(); }
    bool isSaving() const { return m_saving; }
    QSet<QString> uploadingKinds() const { return m_uploading; }
    std::shared_ptr<CarFormUploads> uploads() const { return m_uploads; }
    // The working copies and the typed texts, as a save would read them.
    CarFormValues values() const;

    FField *field(const QString &name) const;
    DropdownField *dropdown(const QString &name) const;
    FField *docDateField(const QString &key) const;
    DocFilesField *docFilesField(const QString &key) const;
    CarExpensesSection *expenses() const { return m_expenses; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    SaveNotice *saveNotice() const { return m_notice; }

    void save();
    void remove();
    void cancel();
    void pickDoc(const QString &key);
    void clearDoc(const QString &key);

private:
    static QCoro::Task<> runSave(QPointer<CarForm> self);
    static QCoro::Task<> runDelete(QPointer<CarForm> self);
    static QCoro::Task<> runPickDoc(QPointer<CarForm> self, QString key);
    QWidget *docBlock(const QString &key, const QString &label);
    QString docFolder(const QString &key) const;
    void showDocDate(const QString &key);
    void setSaving(bool saving);
    void updateButtons();

    KavloStore *m_store;
    PageServices &m_services;
    std::optional<Car> m_car;
    CarFormValues m_values; // docs and docFiles; the texts live in the fields
    QSet<QString> m_uploading;
    QStringList m_removedStored; // files the stored car names, removed here
    std::shared_ptr<CarFormUploads> m_uploads;
    QString m_newId; // a new car's id, the same for every press of its save
    bool m_saving = false;
    bool m_kmTouched = false;

    QHash<QString, FField *> m_fields;
    QHash<QString, DropdownField *> m_dropdowns;
    QHash<QString, FField *> m_docDates;
    QHash<QString, QWidget *> m_docSuffix;
    QHash<QString, DocFilesField *> m_docFiles;
    CarExpensesSection *m_expenses = nullptr;
    SaveNotice *m_notice;
    QPushButton *m_saveButton;
    QPushButton *m_cancelButton;
    QPushButton *m_deleteButton = nullptr;
};

} // namespace kavlo
