/*
 * Gives Qt's file and print dialogs their Albanian wording through the translator mechanism of
 * QCoreApplication. Once a translator is installed, which happens for an Albanian locale alone, Qt
 * hands it the context and the English source of the texts it looks up. A lookup first checks that
 * the context is one of the dialogs' and then searches a single flat table keyed by the English
 * text. A miss at either step comes back as a null string, and Qt then goes on to the next
 * translator or, in the end, to the English source. The table is built at the first lookup that
 * reaches it and is constant afterwards.
 */
#include "widgets/toolkit_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <cstring>

namespace kavlo {

namespace {

// The dialogs' own contexts: the same English word elsewhere (a key's name, a widget's) stays.
constexpr const char *contexts[] = {
    "QPlatformTheme",         "QFileDialog",
    "QFileSystemModel",       "QAbstractFileIconProvider",
    "QPrintDialog",           "QPrintWidget",
    "QPrintSettingsOutput",   "QPageSetupWidget",
    "QUnixPrintWidget",       "QPrintPropertiesDialog",
    "QPrintPropertiesWidget",
};

// The static table is built on the first call, a step C++ guards against concurrent callers, and
// each later call returns a reference to the same object. A key must equal Qt's source text
// character for character, with its ampersand, colon, line breaks and trailing space: "Open" and
// "&Open" are two entries, and "Show " keeps its space. A key that differs in one character is
// simply not found, and the dialog shows English there. The context is not part of the key, so the
// file and print dialogs share one translation for the same English.
const QHash<QString, QString> &texts()
{
    // A translation keeps each %1 because Qt fills it in after the lookup; without it the file
    // name would vanish from the message. The ampersand marks the letter for keyboard access and
    // may move to another place, as from "P&roperties" to "&Vetitë". In "All Files (*)" the part
    // in parentheses is the name pattern of the filter, so it stays as it is.
    static const QHash<QString, QString> table{
        // the dialogs' buttons
        {"OK", "Në rregull"},
        {"Cancel", "Anulo"},
        {"Open", "Hap"},
        {"Save", "Ruaj"},
        {"Close", "Mbyll"},
        {"Apply", "Zbato"},
        {"Reset", "Rivendos"},
        {"Help", "Ndihmë"},
        {"Discard", "Hidh poshtë"},
        {"Restore Defaults", "Rikthe parazgjedhjet"},
        {"Yes", "Po"},
        {"&Yes", "&Po"},
        {"No", "Jo"},
        {"&No", "&Jo"},
        {"Yes to &All", "Po për të &gjitha"},
        {"N&o to All", "J&o për të gjitha"},
        // the file dialog
        {"Look in:", "Kërko në:"},
        {"Back", "Prapa"},
        {"Go back", "Kthehu prapa"},
        {"Forward", "Përpara"},
        {"Go forward", "Shko përpara"},
        {"Parent Directory", "Dosja sipër"},
        {"Go to the parent directory", "Shko te dosja sipër"},
        {"Create New Folder", "Krijo dosje të re"},
        {"Create a New Folder", "Krijo një dosje të re"},
        {"List View", "Pamje me listë"},
        {"Change to list view mode", "Kalo te pamja me listë"},
        {"Detail View", "Pamje me hollësi"},
        {"Change to detail view mode", "Kalo te pamja me hollësi"},
        {"Sidebar", "Shiriti anësor"},
        {"List of places and bookmarks", "Vendet dhe faqerojtësit"},
        {"Files", "Skedarët"},
        {"Files of type:", "Skedarë të llojit:"},
        {"File &name:", "&Emri i skedarit:"},
        {"&Open", "&Hap"},
        {"&Save", "&Ruaj"},
        {"&Choose", "&Zgjidh"},
        {"Save As", "Ruaj si"},
        {"Find Directory", "Gjej dosjen"},
        {"Directories", "Dosjet"},
        {"Directory:", "Dosja:"},
        {"All Files (*)", "Të gjithë skedarët (*)"},
        {"Show ", "Shfaq "},
        {"&Rename", "&Riemërto"},
        {"&Delete", "&Fshi"},
        {"Show &hidden files", "Shfaq skedarët e &fshehur"},
        {"&New Folder", "Dosje e &re"},
        {"New Folder", "Dosje e re"},
        {"Recent Places", "Vendet e fundit"},
        {"Computer", "Kompjuteri"},
        {"Drive", "Disku"},
        {"Folder", "Dosje"},
        {"Name", "Emri"},
        {"Size", "Madhësia"},
        {"Type", "Lloji"},
        {"Date Modified", "Ndryshuar më"},
        {"%1 already exists.\nDo you want to replace it?", "%1 ekziston tashmë.\nDoni ta zëvendësoni?"},
        {"%1\nFile not found.\nPlease verify the correct file name was given.",
         "%1\nSkedari nuk u gjet.\nKontrolloni që emri i skedarit të jetë i saktë."},
        {"%1\nDirectory not found.\nPlease verify the correct directory name was given.",
         "%1\nDosja nuk u gjet.\nKontrolloni që emri i dosjes të jetë i saktë."},
        {"'%1' is write protected.\nDo you want to delete it anyway?",
         "'%1' është i mbrojtur nga shkrimi.\nDoni ta fshini gjithsesi?"},
        {"Are you sure you want to delete '%1'?", "Jeni i sigurt që doni të fshini '%1'?"},
        {"Could not delete directory.", "Dosja nuk u fshi."},
        // the print dialog
        {"Print", "Printo"},
        {"&Print", "&Printo"},
        {"&Options >>", "&Mundësitë >>"},
        {"&Options <<", "&Mundësitë <<"},
        {"Printer", "Printeri"},
        {"&Name:", "&Emri:"},
        {"P&roperties", "&Vetitë"},
        {"Location:", "Vendndodhja:"},
        {"Preview", "Parapamja"},
        {"Type:", "Lloji:"},
        {"Output &file:", "&Skedari:"},
        {"Print to File (PDF)", "Printo në skedar (PDF)"},
        {"Local file", "Skedar në këtë kompjuter"},
        {"Write PDF file", "Shkruan një skedar PDF"},
        {"Print To File ...", "Printo në skedar ..."},
        {"File %1 is not writable.\nPlease choose a different file name.",
         "Në skedarin %1 nuk mund të shkruhet.\nZgjidhni një emër tjetër skedari."},
        {"%1 already exists.\nDo you want to overwrite it?", "%1 ekziston tashmë.\nDoni ta mbishkruani?"},
        {"%1 is a directory.\nPlease choose a different file name.",
         "%1 është dosje.\nZgjidhni një emër tjetër skedari."},
        {"Print range", "Faqet që printohen"},
        {"Print all", "Të gjitha"},
        {"Pages from", "Faqet nga"},
        {"to", "deri"},
        {"Pages", "Faqet"},
        {"Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a "
         "hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
         "Shkruani faqet ose vargjet e faqeve të ndara me presje. Një varg jepet me dy numra të ndarë me "
         "vizë. P.sh.: 3,5-7,9 printon faqet 3, 5, 6, 7 dhe 9."},
        {"Current Page", "Faqja e tanishme"},
        {"Selection", "Pjesa e zgjedhur"},
        {"Page Set:", "Cilat faqe:"},
        {"All Pages", "Të gjitha faqet"},
        {"Odd Pages", "Faqet tek"},
        {"Even Pages", "Faqet çift"},
        {"Output Settings", "Kopjet"},
        {"Copies:", "Kopje:"},
        {"Collate", "Kopje të plota njëra pas tjetrës"},
        {"Reverse", "Në rend të kundërt"},
        {"Copies", "Kopjet"},
        {"Color Mode", "Ngjyrat"},
        {"Color", "Me ngjyra"},
        {"Grayscale", "Bardhezi"},
        {"Double Sided Printing", "Printim dyanësh"},
        {"Off", "Jo"},
        {"Long side binding", "Dyanësh, lidhur në anën e gjatë"},
        {"Short side binding", "Dyanësh, lidhur në anën e shkurtër"},
        {"Options", "Mundësitë"},
        {"Paper", "Letra"},
        {"Page size:", "Madhësia e faqes:"},
        {"Width:", "Gjerësia:"},
        {"Height:", "Lartësia:"},
        {"Paper source:", "Burimi i letrës:"},
        {"Orientation", "Drejtimi"},
        {"Portrait", "Vertikal"},
        {"Landscape", "Horizontal"},
        {"Reverse landscape", "Horizontal i kthyer"},
        {"Reverse portrait", "Vertikal i kthyer"},
        {"Margins", "Kufijtë"},
        {"top margin", "kufiri sipër"},
        {"left margin", "kufiri majtas"},
        {"right margin", "kufiri djathtas"},
        {"bottom margin", "kufiri poshtë"},
        {"Page Layout", "Faqosja"},
        {"Page order:", "Rendi i faqeve:"},
        {"Pages per sheet:", "Faqe në një fletë:"},
        {"Millimeters (mm)", "Milimetra (mm)"},
        {"Inches (in)", "Inç (in)"},
        {"Points (pt)", "Pikë (pt)"},
        {"Custom", "Me dorë"},
        {"Left to Right, Top to Bottom", "Nga e majta në të djathtë, nga lart poshtë"},
        {"Left to Right, Bottom to Top", "Nga e majta në të djathtë, nga poshtë lart"},
        {"Right to Left, Bottom to Top", "Nga e djathta në të majtë, nga poshtë lart"},
        {"Right to Left, Top to Bottom", "Nga e djathta në të majtë, nga lart poshtë"},
        {"Bottom to Top, Left to Right", "Nga poshtë lart, nga e majta në të djathtë"},
        {"Bottom to Top, Right to Left", "Nga poshtë lart, nga e djathta në të majtë"},
        {"Top to Bottom, Left to Right", "Nga lart poshtë, nga e majta në të djathtë"},
        {"Top to Bottom, Right to Left", "Nga lart poshtë, nga e djathta në të majtë"},
        {"Printer Properties", "Vetitë e printerit"},
        {"Job Options", "Mundësitë e printimit"},
        {"Page", "Faqja"},
        {"Advanced", "Të tjera"},
        {"Page Setup Conflicts", "Faqosja nuk përputhet"},
        {"There are conflicts in page setup options. Do you want to fix them?",
         "Disa mundësi të faqosjes nuk përputhen. Doni t'i ndreqni?"},
        {"Advanced Option Conflicts", "Mundësitë nuk përputhen"},
        {"There are conflicts in some advanced options. Do you want to fix them?",
         "Disa mundësi të tjera nuk përputhen. Doni t'i ndreqni?"},
    };
    return table;
}

// Tells whether a context belongs to the dialogs by comparing whole names with case: "QFileDialog"
// matches, while "QFileDialogX" or "qfiledialog" does not. The argument must not be null, which
// translate() makes sure of before it calls. A dialog class whose context is missing from the list
// stays in English even if the table has its texts.
bool isDialogContext(const char *context)
{
    for (const char *c : contexts) {
        // The characters have to be compared: == on the two pointers would compare addresses, and
        // Qt's context string lives elsewhere than the literal in the list.
        if (std::strcmp(c, context) == 0)
            return true;
    }
    return false;
}

} // namespace

// Qt calls this during its own text lookup. The disambiguation and the plural count are ignored,
// since the table holds one form for each text. With "QFileDialog" and "Look in:" the answer is
// "Kërko në:"; with "QShortcut" and "Home" it is a null string, because that context is not in the
// list.
QString ToolkitTexts::translate(const char *context, const char *sourceText, const char *, int) const
{
    // The order matters: the null checks stop the evaluation before strcmp could get a null
    // pointer. The result must be a null QString, since Qt takes a non-null empty one as a real
    // translation and would show a blank label.
    if (!context || !sourceText || !isDialogContext(context))
        return QString();
    // For a key that is not in the table value() returns a default QString, which is null, so an
    // unlisted text falls through to Qt just like a foreign context. The bytes are read as UTF-8,
    // the same way the table's keys were turned into QString.
    return texts().value(QString::fromUtf8(sourceText));
}

// Needs an application object that already exists. The texts are looked up when a dialog asks for
// them, so a dialog built before this call may already hold its English labels.
void installToolkitTexts(QCoreApplication &app, const QLocale &locale)
{
    // Just the language is compared, so Albanian of Albania and of Kosovo both pass. For another
    // language nothing is installed and the dialogs keep the texts they had.
    if (locale.language() != QLocale::Albanian)
        return;
    // installTranslator() does not take ownership, so the application is made the parent and
    // deletes the translator with itself. Qt asks the translator installed last first; those
    // installed before it still get the texts answered here with null. As isEmpty() is overridden
    // to return false, Qt also announces the language change, which it would skip for a translator
    // that reports no content.
    app.installTranslator(new ToolkitTexts(&app));
}

} // namespace kavlo
