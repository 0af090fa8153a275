#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("Kavlo");
    QMainWindow window;
    window.setWindowTitle("Kavlo");
    window.setCentralWidget(new QLabel("Kavlo"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
