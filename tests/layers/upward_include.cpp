// Not part of any build: a widget of the views layer that reaches up for the
// window. tests/CMakeLists.txt compiles it with the views layer's include
// root and expects the compiler to refuse the second include.

#include "views/widgets/Led.h"

#include "app/TForm1.h"
