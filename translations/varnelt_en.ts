<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ConfirmSheet</name>
    <message numerus="yes">
        <source>%n photos</source>
        <translation>
            <numerusform>%n photo</numerusform>
            <numerusform>%n photos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Apply “%1” to %n photos?</source>
        <translation>
            <numerusform>Apply “%1” to %n photo?</numerusform>
            <numerusform>Apply “%1” to %n photos?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Apply the global to %n photos?</source>
        <translation>
            <numerusform>Apply the global to %n photo?</numerusform>
            <numerusform>Apply the global to %n photos?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The filter is on: only the photos you see. %n hidden photos are not touched.</source>
        <translation>
            <numerusform>The filter is on: only the photos you see. %n hidden photo is not touched.</numerusform>
            <numerusform>The filter is on: only the photos you see. %n hidden photos are not touched.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n RAW and HEIF → in the .xmp file next to them</source>
        <translation>
            <numerusform>%n RAW or HEIF → in the .xmp file next to it</numerusform>
            <numerusform>%n RAW and HEIF → in the .xmp file next to them</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n JPEG, TIFF and DNG → inside the file (the image is not touched)</source>
        <translation>
            <numerusform>%n JPEG, TIFF or DNG → inside the file (the image is not touched)</numerusform>
            <numerusform>%n JPEG, TIFF and DNG → inside the file (the image is not touched)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CreditModel</name>
    <message numerus="yes">
        <source>%n photos not written: the disk is no longer connected.</source>
        <translation>
            <numerusform>%n photo not written: the disk is no longer connected.</numerusform>
            <numerusform>%n photos not written: the disk is no longer connected.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Bib numbers found in %1 of %n photos.</source>
        <translation>
            <numerusform>Bib numbers found in %1 of %n photo.</numerusform>
            <numerusform>Bib numbers found in %1 of %n photos.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be read.</source>
        <translation>
            <numerusform>%n could not be read.</numerusform>
            <numerusform>%n could not be read.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n photos back as they were.</source>
        <translation>
            <numerusform>%n photo back as it was.</numerusform>
            <numerusform>%n photos back as they were.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changed afterwards, left as they are.</source>
        <translation>
            <numerusform>%n changed afterwards, left as it is.</numerusform>
            <numerusform>%n changed afterwards, left as they are.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be restored.</source>
        <translation>
            <numerusform>%n could not be restored.</numerusform>
            <numerusform>%n could not be restored.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n templates imported. </source>
        <translation>
            <numerusform>%n template imported. </numerusform>
            <numerusform>%n templates imported. </numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HistoryView</name>
    <message numerus="yes">
        <source>%n photos restored.</source>
        <translation>
            <numerusform>%n photo restored.</numerusform>
            <numerusform>%n photos restored.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changed afterwards, left as they are.</source>
        <translation>
            <numerusform>%n changed afterwards, left as it is.</numerusform>
            <numerusform>%n changed afterwards, left as they are.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be restored.</source>
        <translation>
            <numerusform>%n could not be restored.</numerusform>
            <numerusform>%n could not be restored.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PhotoList</name>
    <message numerus="yes">
        <source>%n without author</source>
        <translation>
            <numerusform>%n without author</numerusform>
            <numerusform>%n without author</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n without copyright</source>
        <translation>
            <numerusform>%n without copyright</numerusform>
            <numerusform>%n without copyright</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with the wrong year</source>
        <translation>
            <numerusform>%n with the wrong year</numerusform>
            <numerusform>%n with the wrong year</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n by another author</source>
        <translation>
            <numerusform>%n by another author</numerusform>
            <numerusform>%n by another author</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n missing required fields</source>
        <translation>
            <numerusform>%n missing required fields</numerusform>
            <numerusform>%n missing required fields</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n fields</source>
        <translation>
            <numerusform>%n field</numerusform>
            <numerusform>%n fields</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::BottomBar</name>
    <message numerus="yes">
        <source>%n photos</source>
        <translation>
            <numerusform>%n photo</numerusform>
            <numerusform>%n photos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changing</source>
        <translation>
            <numerusform>%n changing</numerusform>
            <numerusform>%n changing</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged</source>
        <translation>
            <numerusform>%n unchanged</numerusform>
            <numerusform>%n unchanged</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>⚠ %n with another value</source>
        <translation>
            <numerusform>⚠ %n with another value</numerusform>
            <numerusform>⚠ %n with another value</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n skipped</source>
        <translation>
            <numerusform>%n skipped</numerusform>
            <numerusform>%n skipped</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signed, not written</source>
        <translation>
            <numerusform>%n signed, not written</numerusform>
            <numerusform>%n signed, not written</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n to fix</source>
        <translation>
            <numerusform>%n to fix</numerusform>
            <numerusform>%n to fix</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::CodeListSheet</name>
    <message numerus="yes">
        <source>%n codes · =%1= → %2</source>
        <translation>
            <numerusform>%n code · =%1= → %2</numerusform>
            <numerusform>%n codes · =%1= → %2</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::CodesSection</name>
    <message numerus="yes">
        <source>%n codes in the list</source>
        <translation>
            <numerusform>%n code in the list</numerusform>
            <numerusform>%n codes in the list</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::HistoryView</name>
    <message numerus="yes">
        <source>%n photos</source>
        <translation>
            <numerusform>%n photo</numerusform>
            <numerusform>%n photos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::OutcomeText</name>
    <message numerus="yes">
        <source>Written to %n photos, all read back.</source>
        <translation>
            <numerusform>Written to %n photo, all read back.</numerusform>
            <numerusform>Written to %n photos, all read back.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped: %n not written.</source>
        <translation>
            <numerusform>Stopped: %n not written.</numerusform>
            <numerusform>Stopped: %n not written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unreadable, not touched.</source>
        <translation>
            <numerusform>%n unreadable, not touched.</numerusform>
            <numerusform>%n unreadable, not touched.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signed (C2PA), left as they are.</source>
        <translation>
            <numerusform>%n signed (C2PA), left as it is.</numerusform>
            <numerusform>%n signed (C2PA), left as they are.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not written.</source>
        <translation>
            <numerusform>%n not written.</numerusform>
            <numerusform>%n not written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with old EXIF or IIM left as it was.</source>
        <translation>
            <numerusform>%n with old EXIF or IIM left as it was.</numerusform>
            <numerusform>%n with old EXIF or IIM left as it was.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::WatchRow</name>
    <message numerus="yes">
        <source>%Ln photos filled</source>
        <translation>
            <numerusform>%Ln photo filled</numerusform>
            <numerusform>%Ln photos filled</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln without date or bib numbers: some fields left empty</source>
        <translation>
            <numerusform>%Ln without date or bib numbers: some fields left empty</numerusform>
            <numerusform>%Ln without date or bib numbers: some fields left empty</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln not written</source>
        <translation>
            <numerusform>%Ln not written</numerusform>
            <numerusform>%Ln not written</numerusform>
        </translation>
    </message>
</context>
</TS>
