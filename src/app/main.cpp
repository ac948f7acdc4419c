#include "AppDelegate.h"

int main(int argc, char** argv)
{
    return korvani::AppDelegate::main(argc, argv);
}
