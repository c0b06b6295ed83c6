<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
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
</TS>
