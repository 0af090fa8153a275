#pragma once
// The rental form's widgets, for the form itself and its tests.
#include "core/clients.h"
#include "core/scan_api.h"
#include "core/url_launcher.h"
#include "features/rentals/rental_form.h"
#include "widgets/hosted_dialog.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kavlo {

class DocFilesField;
class DropdownField;
class FField;
class KavloStore;
class PageServices;
class SaveNotice;

// The suggestions under the client name. Never takes the focus: the name field keeps it
// and drives the highlight from the keyboard.
class ClientOptions : public QFrame {
    Q_OBJECT
public:
    explicit ClientOptions(QWidget *parent = nullptr);

    void setOptions(const QList<ClientSummary> &options);
    const QList<ClientSummary> &options() const { return m_options; }
    int highlighted() const { return m_highlight; }
    void moveHighlight(int step);
    void choose(int index);

signals:
    void selected(const kavlo::ClientSummary &summary);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintRows();

    QList<ClientSummary> m_options;
    QList<QWidget *> m_rows;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    int m_highlight = -1;
};

// The document-reading card at the top of the client block.
class ScanCard : public QFrame {
    Q_OBJECT
public:
    explicit ScanCard(QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Without an action (while the form saves) the button is disabled.
    void setActionEnabled(bool enabled);
    void setMessage(const std::optional<QString> &message);
    std::optional<QString> message() const { return m_message; }
    // A line beginning with "U lexua" is a success.
    bool isSuccess() const;
    QPushButton *button() const { return m_button; }

signals:
    void scanRequested();

private:
    void refreshLook();

    bool m_busy = false;
    bool m_actionEnabled = true;
    std::optional<QString> m_message;
    QPushButton *m_button;
    QLabel *m_buttonIcon;
    QWidget *m_spinner;
    QLabel *m_buttonText;
    QWidget *m_messageRow;
    QLabel *m_messageIcon;
    QLabel *m_messageText;
};

// The content of the rental form's dialog.
class RentalForm : public QWidget {
    Q_OBJECT
public:
    RentalForm(KavloStore *store, PageServices &services, RentalFormArgs args, QWidget *parent = nullptr);
    ~RentalForm() override;

    bool isEdit() const { return m_rental.has_value(); }

    // The actions of its controls.
    QCoro::Task<> save();
    QCoro::Task<> cancel();
    QCoro::Task<> pickStart();
    QCoro::Task<> pickEnd();
    QCoro::Task<> pickBirth();
    QCoro::Task<> pickLicenseExpiry();
    // True lets the caller go on; asks about an earlier client the entered one resembles.
    QCoro::Task<bool> checkDuplicate(bool afterScan = false);
    void fillFrom(const ClientSummary &summary);
    // The document reading of the card's button, and its parts.
    QCoro::Task<> scanDocument();
    QCoro::Task<bool> ensureScanConsent();
    QCoro::Task<std::optional<QByteArray>> pickScanImage();
    int applyScan(const ScannedDocument &doc);
    // Refreshes what derives from the fields; the fields themselves stay as they are.
    void refresh();
    // The dialog has closed; without a save the files it uploaded go.
    void closedWith(const DialogOutcome &outcome);

    // The state, as the form holds it.
    QString carId() const { return m_carId; }
    QDateTime start() const { return m_start; }
    QDateTime end() const { return m_end; }
    QString idType() const { return m_idType; }
    QString birth() const { return m_birth; }
    QString licenseExpiry() const { return m_licenseExpiry; }
    QString status() const { return m_status; }
    bool kasko() const;
    bool conflictAck() const { return m_conflictAck; }
    bool saving() const { return m_saving; }
    std::optional<QString> ackClientKey() const { return m_ackClientKey; }
    QList<QJsonObject> idDocs() const { return m_idDocs; }
    QString docFolder() const { return m_docFolder; }
    QStringList newUploads() const { return m_newUploads; }
    bool scanning() const { return m_scanning; }
    std::optional<QString> scanMessage() const { return m_scanMsg; }
    const QList<ClientSummary> &known() const { return m_known; }
    QList<Shared<Rental>> conflicts() const;
    std::optional<ClientSummary> existingClient() const;
    Client clientDraft() const;
    qint64 days() const;
    double total() const;

    // Its controls, for the tests and the pictures.
    DropdownField *carField() const { return m_car; }
    FField *field(const QString &label) const;
    DropdownField *statusField() const { return m_statusField; }
    DropdownField *idTypeField() const { return m_idTypeField; }
    QCheckBox *kaskoBox() const { return m_kaskoBox; }
    DocFilesField *docFiles() const { return m_docFiles; }
    ClientOptions *clientOptions() const { return m_options; }
    ScanCard *scanCard() const { return m_scanCard; }
    QPushButton *saveButton() const { return m_saveButton; }
    SaveNotice *saveNotice() const { return m_notice; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QToolButton *clearBirthButton() const { return m_birthButton; }
    QToolButton *clearExpiryButton() const { return m_expiryButton; }
    QString summaryText() const;
    QString totalText() const;
    // The texts of the warning and note boxes showing, top to bottom.
    QStringList noticeTexts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildClientGrid();
    void chooseCar(const QString &id);
    void fillCarItems();
    void setSlot(QWidget *slot, QStringList &shown, const QStringList &texts,
                 const std::function<QWidget *(const QString &)> &make);
    void refreshButtons();
    void refreshScanCard();
    void refreshDateFields();
    void updateSuggestions();
    void placeSuggestions();
    void dropUploads();
    bool uploading() const;

    QPointer<KavloStore> m_store;
    PageServices &m_services;
    std::optional<Rental> m_rental;
    RentalFormArgs m_args;

    QString m_carId;
    QDateTime m_start;
    QDateTime m_end;
    QString m_birth;
    QString m_licenseExpiry;
    QString m_idType = QStringLiteral("ID");
    QString m_status = QStringLiteral("rezervuar");
    QList<QJsonObject> m_idDocs;
    QList<ClientSummary> m_known;
    QString m_docFolder;
    bool m_saving = false;
    bool m_conflictAck = false;
    std::optional<QString> m_ackClientKey;
    // The client the form holds: picked from the suggestions, prefilled, or the rental's own.
    // A match with that client is no earlier client to ask about.
    std::optional<QString> m_heldClientKey;
    QStringList m_newUploads;
    // Uploads that a save of pending or unknown outcome names: a close keeps them.
    QStringList m_namedBySave;
    QString m_newId;            // a new rental's id, the same for every press of its save
    QString m_sentContractNo;   // the number a save of unknown outcome may have stored
    QStringList m_removedPaths; // stored files the user removed; deleted once a save succeeded
    bool m_closed = false;
    bool m_scanning = false;
    std::optional<QString> m_scanMsg;
    bool m_scanUploading = false; // a reading's photo is being stored
    bool m_refreshQueued = false;

    DropdownField *m_car = nullptr;
    QList<FField *> m_fields;
    FField *m_startField = nullptr;
    FField *m_endField = nullptr;
    FField *m_pickup = nullptr;
    FField *m_return = nullptr;
    FField *m_name = nullptr;
    FField *m_idNo = nullptr;
    FField *m_license = nullptr;
    FField *m_expiryField = nullptr;
    FField *m_phone = nullptr;
    FField *m_nationality = nullptr;
    FField *m_birthField = nullptr;
    FField *m_email = nullptr;
    FField *m_address = nullptr;
    FField *m_rate = nullptr;
    FField *m_extra = nullptr;
    FField *m_deposit = nullptr;
    FField *m_paid = nullptr;
    FField *m_notes = nullptr;
    DropdownField *m_idTypeField = nullptr;
    DropdownField *m_statusField = nullptr;
    QCheckBox *m_kaskoBox = nullptr;
    DocFilesField *m_docFiles = nullptr;
    ClientOptions *m_options = nullptr;
    ScanCard *m_scanCard = nullptr;
    QToolButton *m_birthButton = nullptr;
    QToolButton *m_expiryButton = nullptr;
    QWidget *m_conflictSlot = nullptr;
    QWidget *m_knownSlot = nullptr;
    QWidget *m_warningSlot = nullptr;
    QWidget *m_kaskoSlot = nullptr;
    QStringList m_conflictShown, m_knownShown, m_warningShown, m_kaskoShown;
    QLabel *m_summaryLeft = nullptr;
    QLabel *m_summaryRight = nullptr;
    SaveNotice *m_notice = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

// The question before a save when the client looks like an earlier one: "use", "new",
// or empty for any other outcome (cancel, a scrim click).
QCoro::Task<QString> askAboutEarlierClient(QWidget *context, DuplicateMatch match, bool afterScan, QDateTime now);
// Asks before a first document reading; true only for "Pajtohem".
QCoro::Task<bool> askScanConsent(QWidget *context, UrlLauncher &launcher, QUrl privacyPage);

} // namespace kavlo
