// One include and nothing else, named by the layer tests on the command
// line (-DVARNO_INCLUDE=<folder/header.h>) and compiled with the include
// folders of one layer's library.
#include VARNO_INCLUDE
