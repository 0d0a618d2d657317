// Sanitizer settings of the programs that show real windows. GTK, fontconfig and
// WebKit keep caches for the life of the process that LeakSanitizer would
// report, and JavaScriptCore calls the instrumented copy of the standard
// library's shared-pointer templates in our binary, whose type check then
// misreads JavaScriptCore's own objects.

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n"
           "leak:libEGL\n"
           "leak:libGL\n"
           "leak:libgallium\n"
           "leak:libatk\n"
           "leak:libayatana\n"
           "leak:libsoup-3.0.so\n"
           "leak:libepoxy\n"
           "leak:libdbus-1.so\n";
}

extern "C" const char* __ubsan_default_options() { return "suppressions=" KY_SOURCE_DIR "/tests/integration/ubsan.supp"; }
