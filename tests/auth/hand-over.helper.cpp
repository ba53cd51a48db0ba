// What the desktop starts for a vantleapp: link in tests: the same first call as every
// executable of ours. Exit status 0: handed over; 2: nobody waits; 3: no URL given.
#include "core/platform/url-scheme-hand-over.h"

int main(int argc, char **argv)
{
    switch (UrlSchemeHandOver::handOver(argc, argv)) {
    case UrlSchemeHandOver::Result::Forwarded:
        return 0;
    case UrlSchemeHandOver::Result::NoRunningInstance:
        return 2;
    case UrlSchemeHandOver::Result::NoUrl:
        return 3;
    }
    return 1;
}
