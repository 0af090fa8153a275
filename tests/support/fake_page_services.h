#pragma once
// Fakes of every page seam, installed for every window while the object lives:
//   ScopedFakePageServices fakes;
//   fakes.dialogs->nextFile = path;  fakes.printer->pdfPath = out;  fakes.feedback->errors
#include "support/fake_file_dialogs.h"
#include "support/fake_preferences.h"
#include "support/fake_seams.h"
#include "support/fake_url_launcher.h"

#include "widgets/page_services.h"

#include <QPrinter>
#include <QStringList>

#include <memory>

namespace kavlo::test {

// Hands out a PDF printer writing `pdfPath`, or none when `cancel` is set.
class FakePrinting final : public kavlo::PrintSeam {
public:
    QString pdfPath;
    bool cancel = false;
    QStringList documentNames; // one per request, cancelled ones included

    QCoro::Task<std::unique_ptr<QPrinter>> choosePrinter(QWidget *, QString documentName) override
    {
        documentNames << documentName;
        if (cancel)
            co_return std::unique_ptr<QPrinter>();
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        printer->setDocName(documentName);
        co_return printer;
    }
};

// The pointers stay valid while the services live; the services own the fakes.
class FakePageServices : public kavlo::PageServices {
public:
    FakePageServices()
    {
        auto d = std::make_unique<FakeFileDialogs>();
        auto p = std::make_unique<FakePictureSource>();
        auto u = std::make_unique<FakeUrlLauncher>();
        auto s = std::make_unique<FakePreferences>();
        auto r = std::make_unique<FakePrinting>();
        auto f = std::make_unique<FakeFeedback>();
        dialogs = d.get();
        pictures = p.get();
        urls = u.get();
        preferences = s.get();
        printer = r.get();
        feedback = f.get();
        setFileDialogs(std::move(d));
        setPictureSource(std::move(p));
        setUrlLauncher(std::move(u));
        setPreferences(std::move(s));
        setPrinting(std::move(r));
        setFeedback(std::move(f));
    }

    FakeFileDialogs *dialogs;
    FakePictureSource *pictures;
    FakeUrlLauncher *urls;
    FakePreferences *preferences;
    FakePrinting *printer;
    FakeFeedback *feedback;
};

// Every PageServices::of() answers these fakes until the object goes.
class ScopedFakePageServices : public FakePageServices {
public:
    ScopedFakePageServices() { kavlo::PageServices::setOverride(this); }
    ~ScopedFakePageServices() override { kavlo::PageServices::setOverride(nullptr); }
    ScopedFakePageServices(const ScopedFakePageServices &) = delete;
    ScopedFakePageServices &operator=(const ScopedFakePageServices &) = delete;
};

} // namespace kavlo::test
