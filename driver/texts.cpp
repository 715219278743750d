#include "driver.h"

#include <cstdio>

void PrintBanner()
{
    std::printf("\n");
    std::printf("*******************************************************\n");
    std::printf("** Hersteller  : pingbase-Entwickler                 **\n");
    std::printf("** Projekt     : QUENDORIX                           **\n");
    std::printf("** Tool        : PINGBASE                            **\n");
    std::printf("** Beschreibung: Prueft den Connect auf die in der   **\n");
    std::printf("**            QUENDORIX.INI hinterlegten Datenbank   **\n");
    std::printf("*******************************************************\n");
    std::printf("\n");
}

void PrintUsage()
{
    std::printf("Befehlsformat: \n");
    std::printf("PINGBASE  Eingangsdatei [Debug]\n ");
    std::printf("\n");
    std::printf("Beispiel:\n");
    std::printf("PINGBASE.EXE Quendorix.ini   bzw.\n");
    std::printf("PINGBASE.EXE Quendorix.ini /D \n");
    std::printf("\n");
}
