<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>AppUpdater</name>
    <message>
        <source>No internet connection</source>
        <translation>Nessuna connessione a internet</translation>
    </message>
    <message>
        <source>Updates can&apos;t be checked without the internet. Try again when the computer is back online: everything else works offline.</source>
        <translation>Senza internet non si possono cercare aggiornamenti. Riprova quando il computer è di nuovo in linea: tutto il resto funziona offline.</translation>
    </message>
</context>
<context>
    <name>BetaReporter</name>
    <message>
        <source>The details are in the attached file.</source>
        <translation>I dettagli sono nel file allegato.</translation>
    </message>
</context>
<context>
    <name>ChangeText</name>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message>
        <source>⚠ %1 stays (only if empty)</source>
        <translation>⚠ %1 resta (solo se vuoto)</translation>
    </message>
    <message>
        <source>%1 → cleared</source>
        <translation>%1 → cancellato</translation>
    </message>
    <message>
        <source>Not written: the photo has no shooting date. Type the year by hand, or leave it.</source>
        <translation>Non scritto: la foto non ha la data dello scatto. Scrivi l&apos;anno a mano, o lascia così.</translation>
    </message>
    <message>
        <source>Not written: no bib numbers from the list in this photo.</source>
        <translation>Non scritto: nessun pettorale dell&apos;elenco in questa foto.</translation>
    </message>
    <message>
        <source>Not written: a code in the text (client, camera…) is empty for this photo.</source>
        <translation>Non scritto: un codice nel testo (cliente, fotocamera…) è vuoto per questa foto.</translation>
    </message>
    <message>
        <source>Not written: Rivodi doesn&apos;t know the code %1.</source>
        <translation>Non scritto: Rivodi non conosce il codice %1.</translation>
    </message>
</context>
<context>
    <name>ConfirmSheet</name>
    <message>
        <source>already the same</source>
        <translation>già uguale</translation>
    </message>
    <message>
        <source>⚠ %1 stays (only if empty)</source>
        <translation>⚠ %1 resta (solo se vuoto)</translation>
    </message>
    <message>
        <source>%1 → cleared</source>
        <translation>%1 → cancellato</translation>
    </message>
    <message>
        <source>Not written: no shooting date. Type the year by hand, or leave it.</source>
        <translation>Non scritto: manca la data di scatto. Scrivi l&apos;anno a mano, o lascia così.</translation>
    </message>
    <message>
        <source>Not written: no bib numbers from the list.</source>
        <translation>Non scritto: nessun pettorale dell&apos;elenco.</translation>
    </message>
    <message>
        <source>Not written: a code in the text is empty for this photo.</source>
        <translation>Non scritto: un codice nel testo è vuoto per questa foto.</translation>
    </message>
    <message>
        <source>Not written: Rivodi doesn&apos;t know the code %1.</source>
        <translation>Non scritto: Rivodi non conosce il codice %1.</translation>
    </message>
    <message>
        <source>Not added: “%1” has a code Rivodi doesn&apos;t know.</source>
        <translation>Non aggiunta: “%1” ha un codice che Rivodi non conosce.</translation>
    </message>
    <message>
        <source>Shooting date</source>
        <translation>Data di scatto</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>Parole chiave</translation>
    </message>
    <message>
        <source>Still missing for %1:</source>
        <translation>Manca ancora per %1:</translation>
    </message>
    <message numerus="yes">
        <source>%n photos</source>
        <translation>
            <numerusform>%n foto</numerusform>
            <numerusform>%n foto</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Apply “%1” to %n photos?</source>
        <translation>
            <numerusform>Applicare “%1” a %n foto?</numerusform>
            <numerusform>Applicare “%1” a %n foto?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Apply the global to %n photos?</source>
        <translation>
            <numerusform>Applicare il globale a %n foto?</numerusform>
            <numerusform>Applicare il globale a %n foto?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The filter is on: only the photos you see. %n hidden photos are not touched.</source>
        <translation>
            <numerusform>Il filtro è attivo: solo le foto che vedi. %n foto nascosta non viene toccata.</numerusform>
            <numerusform>Il filtro è attivo: solo le foto che vedi. %n foto nascoste non vengono toccate.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n RAW and HEIF → in the .xmp file next to them</source>
        <translation>
            <numerusform>%n RAW o HEIF → nel file .xmp accanto</numerusform>
            <numerusform>%n RAW e HEIF → nel file .xmp accanto</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n JPEG, TIFF and DNG → inside the file (the image is not touched)</source>
        <translation>
            <numerusform>%n JPEG, TIFF o DNG → dentro il file (l&apos;immagine non viene toccata)</numerusform>
            <numerusform>%n JPEG, TIFF e DNG → dentro il file (l&apos;immagine non viene toccata)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CreditModel</name>
    <message>
        <source>New project</source>
        <translation>Nuovo progetto</translation>
    </message>
    <message>
        <source>New photographer</source>
        <translation>Nuovo fotografo</translation>
    </message>
    <message>
        <source>Rights</source>
        <translation>Diritti</translation>
    </message>
    <message>
        <source>Licensing and AI</source>
        <translation>Licenze e IA</translation>
    </message>
    <message>
        <source>Credit</source>
        <translation>Credito</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Contatti</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>Lavoro</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Autore</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Credit line</source>
        <translation>Riga di credito</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefono</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Sito web</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titolo</translation>
    </message>
    <message>
        <source>Caption</source>
        <translation>Didascalia</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>Luogo</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Città</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Regione</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Paese</translation>
    </message>
    <message>
        <source>Author&apos;s title</source>
        <translation>Qualifica dell&apos;autore</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stato</translation>
    </message>
    <message>
        <source>Usage terms</source>
        <translation>Condizioni d&apos;uso</translation>
    </message>
    <message>
        <source>Rights web page</source>
        <translation>Pagina web dei diritti</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Fonte</translation>
    </message>
    <message>
        <source>Instructions</source>
        <translation>Istruzioni</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Evento</translation>
    </message>
    <message>
        <source>Contact city</source>
        <translation>Città (contatto)</translation>
    </message>
    <message>
        <source>Contact country</source>
        <translation>Paese (contatto)</translation>
    </message>
    <message>
        <source>People in the photo</source>
        <translation>Persone nella foto</translation>
    </message>
    <message>
        <source>Licensor</source>
        <translation>Licenziante</translation>
    </message>
    <message>
        <source>Licensor web page</source>
        <translation>Pagina web del licenziante</translation>
    </message>
    <message>
        <source>Copyright owner</source>
        <translation>Titolare del copyright</translation>
    </message>
    <message>
        <source>AI and data mining</source>
        <translation>IA e data mining</translation>
    </message>
    <message>
        <source>Model release</source>
        <translation>Liberatoria modelli</translation>
    </message>
    <message>
        <source>Property release</source>
        <translation>Liberatoria proprietà</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Sconosciuto</translation>
    </message>
    <message>
        <source>Protected by copyright</source>
        <translation>Protetto da copyright</translation>
    </message>
    <message>
        <source>Public domain</source>
        <translation>Pubblico dominio</translation>
    </message>
    <message>
        <source>The templates could not be saved: %1</source>
        <translation>Non è stato possibile salvare i modelli: %1</translation>
    </message>
    <message>
        <source>The folder %1 could not be read: is the disk still connected?</source>
        <translation>Non è stato possibile leggere la cartella %1: il disco è ancora collegato?</translation>
    </message>
    <message>
        <source>The log of changes could not be created, nothing was written: %1</source>
        <translation>Non è stato possibile creare il registro delle modifiche, non è stato scritto niente: %1</translation>
    </message>
    <message>
        <source>Log of changes: %1</source>
        <translation>Registro delle modifiche: %1</translation>
    </message>
    <message>
        <source>The log of changes is empty.</source>
        <translation>Il registro delle modifiche è vuoto.</translation>
    </message>
    <message>
        <source>The photos are back as they were, but the job stays in Restore: %1</source>
        <translation>Le foto sono tornate com&apos;erano, ma il lavoro resta in Ripristina: %1</translation>
    </message>
    <message>
        <source>%1: not readable (%2)</source>
        <translation>%1: non leggibile (%2)</translation>
    </message>
    <message>
        <source>%1: no field that Rivodi knows</source>
        <translation>%1: nessun campo che Rivodi conosca</translation>
    </message>
    <message>
        <source>Not imported:</source>
        <translation>Non importati:</translation>
    </message>
    <message>
        <source>%1 copy</source>
        <translation>%1 copia</translation>
    </message>
    <message>
        <source>signed with Content Credentials (C2PA): writing inside would break the signature</source>
        <translation>firmata con Content Credentials (C2PA): scrivere all&apos;interno romperebbe la firma</translation>
    </message>
    <message>
        <source>changed on disk after it was read: reload the folder and apply again</source>
        <translation>modificata sul disco dopo la lettura: ricarica la cartella e applica di nuovo</translation>
    </message>
    <message>
        <source>not found any more (moved or renamed?)</source>
        <translation>non si trova più (spostata o rinominata?)</translation>
    </message>
    <message>
        <source>it isn&apos;t a regular file (alias or several names)</source>
        <translation>non è un file normale (collegamento o più nomi)</translation>
    </message>
    <message>
        <source>the file is read-only or locked</source>
        <translation>il file è in sola lettura o bloccato</translation>
    </message>
    <message>
        <source>not enough space on the disk</source>
        <translation>spazio insufficiente sul disco</translation>
    </message>
    <message>
        <source>write error: is the disk still connected?</source>
        <translation>errore di scrittura: il disco è ancora collegato?</translation>
    </message>
    <message>
        <source>the file name isn&apos;t valid text: rename it</source>
        <translation>il nome del file non è un testo valido: rinominalo</translation>
    </message>
    <message>
        <source>this file type can&apos;t be written</source>
        <translation>questo tipo di file non si può scrivere</translation>
    </message>
    <message>
        <source>shares the RAW&apos;s .xmp</source>
        <translation>condivide il file .xmp del RAW</translation>
    </message>
    <message>
        <source>the .xmp file can&apos;t be read</source>
        <translation>il file .xmp non si può leggere</translation>
    </message>
    <message>
        <source>changed afterwards, left as it is</source>
        <translation>modificata dopo, lasciata com&apos;è</translation>
    </message>
    <message>
        <source>another Varnelt app is writing this photo: apply again in a moment</source>
        <translation>un&apos;altra app Varnelt sta scrivendo questa foto: applica di nuovo tra un momento</translation>
    </message>
    <message>
        <source>the structure of the file isn&apos;t valid (a copy cut short?)</source>
        <translation>la struttura del file non è valida (una copia interrotta?)</translation>
    </message>
    <message>
        <source>the check after writing failed: the original was put back</source>
        <translation>il controllo dopo la scrittura non è riuscito: l&apos;originale è stato rimesso</translation>
    </message>
    <message>
        <source>the .xmp file is read-only or locked</source>
        <translation>il file .xmp è in sola lettura o bloccato</translation>
    </message>
    <message>
        <source>it can&apos;t be changed without risk to the photo</source>
        <translation>non si può modificare senza rischi per la foto</translation>
    </message>
    <message>
        <source>the check after writing failed and the original couldn&apos;t be put back: it&apos;s safe in </source>
        <translation>il controllo dopo la scrittura non è riuscito e l&apos;originale non si è potuto rimettere: è al sicuro in </translation>
    </message>
    <message>
        <source>the format isn&apos;t recognised with certainty</source>
        <translation>il formato non è riconosciuto con certezza</translation>
    </message>
    <message>
        <source>there is no capture date in the file</source>
        <translation>nel file non c&apos;è la data dello scatto</translation>
    </message>
    <message>
        <source>the time already written doesn&apos;t match the date in the file</source>
        <translation>l&apos;ora già scritta non corrisponde alla data nel file</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>errore sconosciuto</translation>
    </message>
    <message>
        <source>%1: empty or unreadable file</source>
        <translation>%1: file vuoto o illeggibile</translation>
    </message>
    <message>
        <source>No AI training</source>
        <translation>Nessun addestramento IA</translation>
    </message>
    <message>
        <source>No generative AI training</source>
        <translation>Nessun addestramento di IA generativa</translation>
    </message>
    <message>
        <source>Prohibited, except search engines</source>
        <translation>Vietato, salvo i motori di ricerca</translation>
    </message>
    <message>
        <source>Prohibited</source>
        <translation>Vietato</translation>
    </message>
    <message>
        <source>See the usage terms</source>
        <translation>Vedi le condizioni d&apos;uso</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Consentito</translation>
    </message>
    <message>
        <source>Not specified</source>
        <translation>Non specificato</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Nessuna</translation>
    </message>
    <message>
        <source>Not applicable</source>
        <translation>Non applicabile</translation>
    </message>
    <message>
        <source>Unlimited releases</source>
        <translation>Liberatorie illimitate</translation>
    </message>
    <message>
        <source>Limited or incomplete</source>
        <translation>Limitate o incomplete</translation>
    </message>
    <message numerus="yes">
        <source>%n photos not written: the disk is no longer connected.</source>
        <translation>
            <numerusform>%n foto non scritta: il disco non è più collegato.</numerusform>
            <numerusform>%n foto non scritte: il disco non è più collegato.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Bib numbers found in %1 of %n photos.</source>
        <translation>
            <numerusform>Pettorali trovati in %1 foto su %n.</numerusform>
            <numerusform>Pettorali trovati in %1 foto su %n.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be read.</source>
        <translation>
            <numerusform>%n non si è potuta leggere.</numerusform>
            <numerusform>%n non si sono potute leggere.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n photos back as they were.</source>
        <translation>
            <numerusform>%n foto tornata com&apos;era.</numerusform>
            <numerusform>%n foto tornate com&apos;erano.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changed afterwards, left as they are.</source>
        <translation>
            <numerusform>%n modificata dopo, lasciata com&apos;è.</numerusform>
            <numerusform>%n modificate dopo, lasciate come sono.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be restored.</source>
        <translation>
            <numerusform>%n non si è potuta ripristinare.</numerusform>
            <numerusform>%n non si sono potute ripristinare.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n templates imported. </source>
        <translation>
            <numerusform>%n modello importato. </numerusform>
            <numerusform>%n modelli importati. </numerusform>
        </translation>
    </message>
    <message>
        <source>the file “%1” couldn&apos;t be locked</source>
        <translation>non è stato possibile bloccare il file “%1”</translation>
    </message>
    <message>
        <source>you don&apos;t have permission to save the file “%1” in the folder “%2”</source>
        <translation>non hai il permesso di salvare il file “%1” nella cartella “%2”</translation>
    </message>
    <message>
        <source>the file “%1” couldn&apos;t be opened: %2</source>
        <translation>non è stato possibile aprire il file “%1”: %2</translation>
    </message>
    <message>
        <source>the file belongs to another user or to a group you aren&apos;t in: ask its owner or an administrator</source>
        <translation>il file appartiene a un altro utente o a un gruppo di cui non fai parte: chiedi al proprietario o a un amministratore</translation>
    </message>
    <message>
        <source>open for writing in another program: close it there and apply again</source>
        <translation>aperta in scrittura da un altro programma: chiudila lì e applica di nuovo</translation>
    </message>
    <message>
        <source>“%1” was saved by a newer Varnelt app: update this app before changing it. Nothing is lost.</source>
        <translation>«%1» l&apos;ha salvato un&apos;app Varnelt più nuova: aggiorna questa app prima di cambiarlo. Non si è perso niente.</translation>
    </message>
    <message>
        <source>“%1” is there but can&apos;t be read right now (%2): it was left alone. Check the disk or its permissions and try again.</source>
        <translation>«%1» c&apos;è ma adesso non si legge (%2): non l&apos;ho toccato. Controlla il disco o i permessi e riprova.</translation>
    </message>
</context>
<context>
    <name>Guide</name>
    <message>
        <source>Open Folder…</source>
        <translation>Apri cartella…</translation>
    </message>
    <message>
        <source>Add Photos…</source>
        <translation>Aggiungi foto…</translation>
    </message>
    <message>
        <source>Include Subfolders</source>
        <translation>Includi sottocartelle</translation>
    </message>
    <message>
        <source>Reload Folder</source>
        <translation>Ricarica cartella</translation>
    </message>
    <message>
        <source>Clear the List</source>
        <translation>Svuota l&apos;elenco</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Mostra nel gestore file</translation>
    </message>
    <message>
        <source>Restore…</source>
        <translation>Ripristina…</translation>
    </message>
    <message>
        <source>Insert Year of the Shot</source>
        <translation>Inserisci l&apos;anno dello scatto</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>Nuovo progetto</translation>
    </message>
    <message>
        <source>Duplicate Project</source>
        <translation>Duplica progetto</translation>
    </message>
    <message>
        <source>New Photographer</source>
        <translation>Nuovo fotografo</translation>
    </message>
    <message>
        <source>Edit the Global</source>
        <translation>Modifica il globale</translation>
    </message>
    <message>
        <source>Field Back to the Global</source>
        <translation>Campo di nuovo dal globale</translation>
    </message>
    <message>
        <source>Take from This Photo</source>
        <translation>Prendi da questa foto</translation>
    </message>
    <message>
        <source>Bib and Code List…</source>
        <translation>Elenco pettorali e codici…</translation>
    </message>
    <message>
        <source>Read Bib Numbers</source>
        <translation>Leggi i pettorali</translation>
    </message>
    <message>
        <source>Apply the Project</source>
        <translation>Applica il progetto</translation>
    </message>
    <message>
        <source>Apply the Global Only</source>
        <translation>Applica solo il globale</translation>
    </message>
    <message>
        <source>All Photos, Only Those That Change, Only Conflicts, Only Photos to Fix</source>
        <translation>Tutte le foto, Solo quelle che cambiano, Solo i conflitti, Solo le foto da sistemare</translation>
    </message>
    <message>
        <source>Show Project Panel</source>
        <translation>Mostra pannello progetto</translation>
    </message>
    <message>
        <source>Varnelt Rivodi Guide</source>
        <translation>Guida di Varnelt Rivodi</translation>
    </message>
    <message>
        <source>Report a Problem…</source>
        <translation>Segnala un problema…</translation>
    </message>
    <message>
        <source>First steps</source>
        <translation>Primi passi</translation>
    </message>
    <message>
        <source>Varnelt Rivodi writes who took the photos and how they may be used: author, copyright, credit line, contacts. Into many photos at once, without ever touching the image.</source>
        <translation>Varnelt Rivodi scrive chi ha scattato le foto e come si possono usare: autore, copyright, riga di credito, contatti. In tante foto insieme, senza mai toccare l&apos;immagine.</translation>
    </message>
    <message>
        <source>The window: the global, other photographers and projects on the left, the photos in the middle, the fields of the global or the project on the right. At the bottom, what will change and the Apply button.</source>
        <translation>La finestra: a sinistra il globale, gli altri fotografi e i progetti, al centro le foto, a destra i campi del globale o del progetto. In basso, cosa cambierà e il pulsante Applica.</translation>
    </message>
    <message>
        <source>**Fill in the global.** Click **Global** on the left and write who you are: author, copyright, contacts. It&apos;s always valid.</source>
        <translation>**Compila il globale.** Fai clic su **Globale** a sinistra e scrivi chi sei: autore, copyright, contatti. Vale sempre.</translation>
    </message>
    <message>
        <source>**Open the photos.** Drag a folder onto the window or choose File › **Open Folder…** (%1).</source>
        <translation>**Apri le foto.** Trascina una cartella sulla finestra o scegli File › **Apri cartella…** (%1).</translation>
    </message>
    <message>
        <source>**Choose a project, if you need one.** A project starts from the global and keeps only what changes for one job: client, event, place.</source>
        <translation>**Scegli un progetto, se serve.** Un progetto parte dal globale e tiene solo ciò che cambia per un lavoro: cliente, evento, luogo.</translation>
    </message>
    <message>
        <source>**Apply.** Click **Apply** (%1). If it only fills empty fields it&apos;s written right away, with **Undo** at the bottom; if something would be replaced, you check and confirm first. Changed your mind later? Edit › **Restore…** (%2).</source>
        <translation>**Applica.** Fai clic su **Applica** (%1). Se riempie solo campi vuoti scrive subito, con **Annulla** in basso; se qualcosa verrebbe sostituito, prima controlli e confermi. Ci hai ripensato? Modifica › **Ripristina…** (%2).</translation>
    </message>
    <message>
        <source>Before replacing anything, Rivodi shows every field: what&apos;s there now, what it becomes and in how many photos.</source>
        <translation>Prima di sostituire qualcosa, Rivodi mostra ogni campo: cosa c&apos;è ora, cosa diventa e in quante foto.</translation>
    </message>
    <message>
        <source>After applying: the bar at the bottom says how it went, with Undo next to it. The Rights column is already updated.</source>
        <translation>Dopo l&apos;applicazione: la barra in basso dice com&apos;è andata, con Annulla accanto. La colonna Diritti è già aggiornata.</translation>
    </message>
    <message>
        <source>Edit › Restore… (%1): every application, ready to be undone.</source>
        <translation>Modifica › Ripristina… (%1): ogni applicazione, pronta da annullare.</translation>
    </message>
    <message>
        <source>Nothing is replaced or cleared without asking (and in Settings you can have Rivodi always ask). Every photo is read back after writing, and every application can be undone.</source>
        <translation>Niente viene sostituito o cancellato senza chiedere (e nelle Impostazioni puoi far chiedere a Rivodi sempre). Ogni foto viene riletta dopo la scrittura, e ogni applicazione si può annullare.</translation>
    </message>
    <message>
        <source>Are the photos in order?</source>
        <translation>Le foto sono in regola?</translation>
    </message>
    <message>
        <source>As soon as a folder is read, the **Rights** column says how every photo is now, before you apply anything:</source>
        <translation>Appena una cartella è letta, la colonna **Diritti** dice com&apos;è ogni foto adesso, prima che tu applichi qualcosa:</translation>
    </message>
    <message>
        <source>**✓** author and copyright are there, and the year matches the shooting date.</source>
        <translation>**✓** autore e copyright ci sono, e l&apos;anno corrisponde alla data di scatto.</translation>
    </message>
    <message>
        <source>**No author**, **No copyright**: the field is missing.</source>
        <translation>**Senza autore**, **Senza copyright**: il campo manca.</translation>
    </message>
    <message>
        <source>**Wrong year**: the copyright says a year that isn&apos;t the year of the shot.</source>
        <translation>**Anno sbagliato**: il copyright riporta un anno che non è quello dello scatto.</translation>
    </message>
    <message>
        <source>**Another author**: the author is neither the global&apos;s nor the project&apos;s (a second shooter, files from a client).</source>
        <translation>**Altro autore**: l&apos;autore non è né quello del globale né quello del progetto (un secondo fotografo, file di un cliente).</translation>
    </message>
    <message>
        <source>**Missing required fields**: the project&apos;s job type asks for something that&apos;s empty.</source>
        <translation>**Campi obbligatori mancanti**: il tipo di lavoro del progetto richiede qualcosa che è vuoto.</translation>
    </message>
    <message>
        <source>View › **Only Photos to Fix** (%1) shows just those, and the bar at the bottom counts them. Useful before a delivery, even when there&apos;s nothing to apply.</source>
        <translation>Visualizza › **Solo le foto da sistemare** (%1) mostra solo quelle, e la barra in basso le conta. Utile prima di una consegna, anche quando non c&apos;è niente da applicare.</translation>
    </message>
    <message>
        <source>Only Photos to Fix (%1): the photos without author, with the wrong year or by someone else. The signed photo is left out, because Rivodi doesn&apos;t write it.</source>
        <translation>Solo le foto da sistemare (%1): le foto senza autore, con l&apos;anno sbagliato o di qualcun altro. La foto firmata resta fuori, perché Rivodi non la scrive.</translation>
    </message>
    <message>
        <source>Global and projects</source>
        <translation>Globale e progetti</translation>
    </message>
    <message>
        <source>The **global** is who you are, and it&apos;s always valid. Apply it on the fly with Project › **Apply the Global Only** (%1).</source>
        <translation>Il **globale** è chi sei, e vale sempre. Applicalo al volo con Progetto › **Applica solo il globale** (%1).</translation>
    </message>
    <message>
        <source>The global in the panel on the right: author, copyright with {anno}, contacts. Empty fields say «Empty: left as it is».</source>
        <translation>Il globale nel pannello a destra: autore, copyright con {anno}, contatti. I campi vuoti dicono «Vuoto: lasciato com&apos;è».</translation>
    </message>
    <message>
        <source>A **project** is one job. It starts from the global: its grey fields come from there, and become the project&apos;s as soon as you write in them. **Back to the Global** in the field&apos;s menu (%1) brings a field back.</source>
        <translation>Un **progetto** è un lavoro. Parte dal globale: i suoi campi grigi vengono da lì, e diventano del progetto appena ci scrivi. **Torna al globale** nel menu del campo (%1) lo riporta indietro.</translation>
    </message>
    <message>
        <source>A project: client and job type at the top. The grey fields come from the global, the black ones belong to the project.</source>
        <translation>Un progetto: cliente e tipo di lavoro in alto. I campi grigi vengono dal globale, quelli neri sono del progetto.</translation>
    </message>
    <message>
        <source>Project › **New Project** (%1), **Duplicate Project** (%2).</source>
        <translation>Progetto › **Nuovo progetto** (%1), **Duplica progetto** (%2).</translation>
    </message>
    <message>
        <source>Finished jobs are archived: they stay to look at, out of the way.</source>
        <translation>I lavori finiti si archiviano: restano consultabili, ma non ingombrano.</translation>
    </message>
    <message>
        <source>**Export…** and **Import…** move a project to another computer.</source>
        <translation>**Esporta…** e **Importa…** portano un progetto su un altro computer.</translation>
    </message>
    <message>
        <source>**Take from This Photo** (%1) copies the fields of the selected photo.</source>
        <translation>**Prendi da questa foto** (%1) copia i campi della foto selezionata.</translation>
    </message>
    <message>
        <source>Every project has a **job type**: Editorial or agency, Stock, Web, Private client. Each asks for its fields (marked with ✱ in the panel), and Rivodi warns you before applying if some photos would still lack them. It never stops you.</source>
        <translation>Ogni progetto ha un **tipo di lavoro**: Editoriale o agenzia, Stock, Web, Cliente privato. Ognuno chiede i suoi campi (segnati con ✱ nel pannello), e Rivodi ti avvisa prima di applicare se a qualche foto mancherebbero ancora. Non ti blocca mai.</translation>
    </message>
    <message>
        <source>Other photographers</source>
        <translation>Altri fotografi</translation>
    </message>
    <message>
        <source>A second shooter at a wedding, colleagues at a race: their photos get their name, not yours, without separate folders. Rivodi recognises them from the camera body.</source>
        <translation>Un secondo fotografo a un matrimonio, i colleghi a una gara: le loro foto prendono il loro nome, non il tuo, senza cartelle separate. Rivodi le riconosce dal corpo macchina.</translation>
    </message>
    <message>
        <source>**Add the photographer.** Project › **New Photographer** (%1), or **Add a Second Photographer…** on the left.</source>
        <translation>**Aggiungi il fotografo.** Progetto › **Nuovo fotografo** (%1), oppure **Aggiungi un secondo fotografo…** a sinistra.</translation>
    </message>
    <message>
        <source>**Give their bodies.** Write the tags you use in Varnelt Rename (QZ2), or the serial number or the model. With photos open, the bodies found are buttons: one click and they&apos;re theirs.</source>
        <translation>**Indica i suoi corpi macchina.** Scrivi le sigle che usi in Varnelt Rename (QZ2), oppure il numero di serie o il modello. Con le foto aperte, i corpi trovati sono pulsanti: un clic e sono suoi.</translation>
    </message>
    <message>
        <source>**Fill only what changes.** The name becomes the author; copyright, email, credit line and the rest come from the global unless you write them. A copyright with **{fotografo}** becomes theirs by itself.</source>
        <translation>**Compila solo ciò che cambia.** Il nome diventa l&apos;autore; copyright, email, riga di credito e il resto vengono dal globale, a meno che tu non li scriva. Un copyright con **{fotografo}** diventa suo da solo.</translation>
    </message>
    <message>
        <source>In the list, the **Photographer** column says whose every photo is. The project&apos;s fields stay valid for everyone: «Photo: {fotografo} / {cliente}» becomes the right name photo by photo.</source>
        <translation>Nell&apos;elenco, la colonna **Fotografo** dice di chi è ogni foto. I campi del progetto valgono per tutti: «Foto: {fotografo} / {cliente}» diventa il nome giusto foto per foto.</translation>
    </message>
    <message>
        <source>A second photographer: the name, the camera bodies that are theirs, and only the fields that change. The rest comes from the global.</source>
        <translation>Un secondo fotografo: il nome, i corpi macchina che sono suoi e solo i campi che cambiano. Il resto viene dal globale.</translation>
    </message>
    <message>
        <source>Bib numbers and codes</source>
        <translation>Pettorali e codici</translation>
    </message>
    <message>
        <source>At a race, every photo can get the names of the athletes in it. Rivodi reads the bib numbers in the photos on this computer, without the internet, and keeps only those in the list.</source>
        <translation>A una gara, ogni foto può ricevere i nomi degli atleti che ritrae. Rivodi legge i pettorali nelle foto su questo computer, senza internet, e tiene solo quelli presenti nell&apos;elenco.</translation>
    </message>
    <message>
        <source>**Add the list to the project.** Project › **Bib and Code List…** (%1): paste it from a spreadsheet or import a CSV. One line per code: number, name, and other columns if you like (team).</source>
        <translation>**Aggiungi l&apos;elenco al progetto.** Progetto › **Elenco pettorali e codici…** (%1): incollalo da un foglio di calcolo o importa un CSV. Una riga per codice: numero, nome e, se vuoi, altre colonne (squadra).</translation>
    </message>
    <message>
        <source>**Write {nomi}** in the caption («{nomi} at the finish») or among the keywords (one keyword per athlete). **{pettorali}** writes the numbers.</source>
        <translation>**Scrivi {nomi}** nella didascalia («{nomi} all&apos;arrivo») o tra le parole chiave (una parola chiave per atleta). **{pettorali}** scrive i numeri.</translation>
    </message>
    <message>
        <source>**Read the bib numbers.** Project › **Read Bib Numbers** (%1). The **Bibs** column shows them: click to correct, or type them by hand where a bib is hidden.</source>
        <translation>**Leggi i pettorali.** Progetto › **Leggi i pettorali** (%1). La colonna **Pettorali** li mostra: fai clic per correggere, o scrivili a mano dove un pettorale è nascosto.</translation>
    </message>
    <message>
        <source>**Apply.** A photo without bib numbers from the list doesn&apos;t get the field with {nomi}: better nothing than a caption with a hole.</source>
        <translation>**Applica.** Una foto senza pettorali dell&apos;elenco non riceve il campo con {nomi}: meglio niente che una didascalia con un buco.</translation>
    </message>
    <message>
        <source>**=12=** in any field becomes the name of 12 in every photo, **=12#2=** the second column: useful for names you write often, like the code replacements of Photo Mechanic.</source>
        <translation>**=12=** in qualsiasi campo diventa il nome del 12 in ogni foto, **=12#2=** la seconda colonna: utile per i nomi che scrivi spesso, come le sostituzioni di codici di Photo Mechanic.</translation>
    </message>
    <message>
        <source>Reading looks only in photos without bib numbers yet; select some photos to read them again. The numbers stay with the project, ready for the next delivery.</source>
        <translation>La lettura guarda solo le foto ancora senza pettorali; seleziona delle foto per rileggerle. I numeri restano nel progetto, pronti per la consegna successiva.</translation>
    </message>
    <message>
        <source>Licensing and AI</source>
        <translation>Licenze e IA</translation>
    </message>
    <message>
        <source>The **Licensing and AI** fields are the ones agencies and stock sites read (PLUS standard):</source>
        <translation>I campi **Licenze e IA** sono quelli che leggono le agenzie e i siti di stock (standard PLUS):</translation>
    </message>
    <message>
        <source>**Licensor** and its web page: who grants the licence, if it isn&apos;t you.</source>
        <translation>**Licenziante** e la sua pagina web: chi concede la licenza, se non sei tu.</translation>
    </message>
    <message>
        <source>**Copyright owner**: when the copyright belongs to a studio or a client and not to the author.</source>
        <translation>**Titolare del copyright**: quando il copyright appartiene a uno studio o a un cliente e non all&apos;autore.</translation>
    </message>
    <message>
        <source>**AI and data mining**: tells who reads the file whether the photo may be used to train an AI. «No AI training» is the most common choice.</source>
        <translation>**IA e data mining**: dice a chi legge il file se la foto può essere usata per addestrare un&apos;IA. «Nessun addestramento IA» è la scelta più comune.</translation>
    </message>
    <message>
        <source>**Model release** and **Property release**: whether people and places in the photo have signed.</source>
        <translation>**Liberatoria modelli** e **Liberatoria proprietà**: se le persone e i luoghi nella foto hanno firmato.</translation>
    </message>
    <message>
        <source>**People in the photo** (in the Job group) takes the names: with {nomi} it becomes the athletes of the bibs, one per name.</source>
        <translation>**Persone nella foto** (nel gruppo Lavoro) accoglie i nomi: con {nomi} diventa gli atleti dei pettorali, uno per nome.</translation>
    </message>
    <message>
        <source>Templates and the camera</source>
        <translation>Modelli e fotocamera</translation>
    </message>
    <message>
        <source>Project › **Import Template from Photo Mechanic or Bridge…**: a Stationery Pad or a metadata template (.xmp) becomes a project, with the global under it.</source>
        <translation>Progetto › **Importa modello da Photo Mechanic o Bridge…**: uno Stationery Pad o un modello di metadati (.xmp) diventa un progetto, con il globale sotto.</translation>
    </message>
    <message>
        <source>Project › **Export as XMP Template…**: the global or the project as a template for Bridge and Photo Mechanic, with this year in place of {anno}.</source>
        <translation>Progetto › **Esporta come modello XMP…**: il globale o il progetto come modello per Bridge e Photo Mechanic, con l&apos;anno in corso al posto di {anno}.</translation>
    </message>
    <message>
        <source>Project › **Copyright for the Camera…**: author and copyright ready to type in the camera&apos;s menu, without accents or ©. Then even the photos you never open in Rivodi are born with your name.</source>
        <translation>Progetto › **Copyright per la fotocamera…**: autore e copyright pronti da digitare nel menu della fotocamera, senza accenti né ©. Così anche le foto che non apri mai in Rivodi nascono con il tuo nome.</translation>
    </message>
    <message>
        <source>A folder that fills itself</source>
        <translation>Una cartella che si compila da sola</translation>
    </message>
    <message>
        <source>Shooting tethered, or downloading with another app? Project › **Watch a Folder…**: while Rivodi is open, every new photo arriving in that folder gets the global and the active project, **only in empty fields**.</source>
        <translation>Scatti collegato al computer, o scarichi con un&apos;altra app? Progetto › **Sorveglia una cartella…**: finché Rivodi è aperto, ogni nuova foto che arriva in quella cartella riceve il globale e il progetto attivo, **solo nei campi vuoti**.</translation>
    </message>
    <message>
        <source>It never replaces and never clears anything: a copyright set in the camera stays.</source>
        <translation>Non sostituisce e non cancella mai niente: un copyright impostato nella fotocamera resta.</translation>
    </message>
    <message>
        <source>Photos already in the folder when you start are left as they are.</source>
        <translation>Le foto già nella cartella quando inizi restano come sono.</translation>
    </message>
    <message>
        <source>Every batch has its log: Edit › **Restore…** puts it back.</source>
        <translation>Ogni gruppo ha il suo registro: Modifica › **Ripristina…** lo rimette com&apos;era.</translation>
    </message>
    <message>
        <source>At the bottom left you see the folder and how many photos were filled; **Stop Watching** in the Project menu, or the button next to it.</source>
        <translation>In basso a sinistra vedi la cartella e quante foto sono state compilate; **Smetti di sorvegliare** nel menu Progetto, o il pulsante accanto.</translation>
    </message>
    <message>
        <source>How each field is written</source>
        <translation>Come viene scritto ogni campo</translation>
    </message>
    <message>
        <source>Next to every field there&apos;s its mode:</source>
        <translation>Accanto a ogni campo c&apos;è il suo modo:</translation>
    </message>
    <message>
        <source>**Replace:** writes over what&apos;s there.</source>
        <translation>**Sostituisci:** scrive sopra ciò che c&apos;è.</translation>
    </message>
    <message>
        <source>**Only if empty:** writes only where the photo has nothing. Title and caption start like this, so nobody&apos;s text is lost.</source>
        <translation>**Solo se vuoto:** scrive solo dove la foto non ha niente. Titolo e didascalia partono così, perché nessun testo vada perso.</translation>
    </message>
    <message>
        <source>**Add:** keywords are added without duplicates; text is appended.</source>
        <translation>**Aggiungi:** le parole chiave si aggiungono senza doppioni; il testo si accoda.</translation>
    </message>
    <message>
        <source>**Clear:** deletes the field. It&apos;s the only way to delete: an empty field never touches the photo.</source>
        <translation>**Cancella:** elimina il campo. È l&apos;unico modo per eliminare: un campo vuoto non tocca mai la foto.</translation>
    </message>
    <message>
        <source>In the list, ⚠ marks photos that already have another value: you see them before applying, and View › **Only Conflicts** (%1) shows just those.</source>
        <translation>Nell&apos;elenco, ⚠ segna le foto che hanno già un altro valore: le vedi prima di applicare, e Visualizza › **Solo i conflitti** (%1) mostra solo quelle.</translation>
    </message>
    <message>
        <source>Tokens</source>
        <translation>Token</translation>
    </message>
    <message>
        <source>A field can contain tokens that become the value of each photo. Put the cursor in a field and choose Edit › **Insert Token**; %1 inserts the year.</source>
        <translation>Un campo può contenere token che diventano il valore di ciascuna foto. Metti il cursore in un campo e scegli Modifica › **Inserisci token**; %1 inserisce l&apos;anno.</translation>
    </message>
    <message>
        <source>**{anno}** the year of the shot: «© {anno} Tobiel» becomes «© 2026 Tobiel». Without a shooting date the field is not written.</source>
        <translation>**{anno}** l&apos;anno dello scatto: «© {anno} Tobiel» diventa «© 2026 Tobiel». Senza data di scatto il campo non viene scritto.</translation>
    </message>
    <message>
        <source>**{fotografo}**, **{progetto}**, **{cliente}**, **{evento}**, **{città}**, **{luogo}**.</source>
        <translation>**{fotografo}**, **{progetto}**, **{cliente}**, **{evento}**, **{città}**, **{luogo}**.</translation>
    </message>
    <message>
        <source>**{data}**, **{fotocamera}**, **{nomefile}**, **{numero}**, **{totale}**.</source>
        <translation>**{data}**, **{fotocamera}**, **{nomefile}**, **{numero}**, **{totale}**.</translation>
    </message>
    <message>
        <source>**{corpo}** the camera body&apos;s tag (QZ1, QZ2…), the same ones you give in Varnelt Rename.</source>
        <translation>**{corpo}** la sigla del corpo macchina (QZ1, QZ2…), la stessa che dai in Varnelt Rename.</translation>
    </message>
    <message>
        <source>**{nomi}** and **{pettorali}** the names and numbers of the bibs in the photo; **=12=** the name of code 12.</source>
        <translation>**{nomi}** e **{pettorali}** i nomi e i numeri dei pettorali nella foto; **=12=** il nome del codice 12.</translation>
    </message>
    <message>
        <source>The panel&apos;s preview shows the selected photo with the tokens already worked out.</source>
        <translation>L&apos;anteprima del pannello mostra la foto selezionata con i token già risolti.</translation>
    </message>
    <message>
        <source>Where it writes</source>
        <translation>Dove scrive</translation>
    </message>
    <message>
        <source>**RAW** and **HEIF**: in the .xmp file next to them, the one Lightroom, Capture One and Photo Mechanic read. The RAW is never touched.</source>
        <translation>**RAW** e **HEIF**: nel file .xmp accanto, quello che leggono Lightroom, Capture One e Photo Mechanic. Il RAW non viene mai toccato.</translation>
    </message>
    <message>
        <source>**JPEG, TIFF and DNG**: inside the file. The image data stay identical, byte for byte.</source>
        <translation>**JPEG, TIFF e DNG**: dentro il file. I dati dell&apos;immagine restano identici, byte per byte.</translation>
    </message>
    <message>
        <source>A HIF with its RAW next to it shares the RAW&apos;s .xmp, so the rights go to the RAW. A JPEG next to its RAW gets them inside the file, like any JPEG.</source>
        <translation>Un HIF con il suo RAW accanto condivide il .xmp del RAW, quindi i diritti vanno al RAW. Un JPEG accanto al suo RAW li riceve dentro il file, come ogni JPEG.</translation>
    </message>
    <message>
        <source>Old EXIF and IPTC fields are updated only if they&apos;re already there; if a value doesn&apos;t fit, it stays and the bar at the bottom tells you.</source>
        <translation>I vecchi campi EXIF e IPTC si aggiornano solo se ci sono già; se un valore non ci sta, resta com&apos;è e la barra in basso te lo dice.</translation>
    </message>
    <message>
        <source>Photos already in Lightroom: after applying, select them and choose Metadata › Read Metadata from File.</source>
        <translation>Foto già in Lightroom: dopo l&apos;applicazione, selezionale e scegli Metadati › Leggi metadati da file.</translation>
    </message>
    <message>
        <source>Varnelt Rivodi works entirely offline: nothing goes on the internet.</source>
        <translation>Varnelt Rivodi funziona interamente offline: niente va su internet.</translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation>Scorciatoie</translation>
    </message>
    <message>
        <source>Varnelt Rivodi</source>
        <translation>Varnelt Rivodi</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>HistoryView</name>
    <message numerus="yes">
        <source>%n photos restored.</source>
        <translation>
            <numerusform>%n foto ripristinata.</numerusform>
            <numerusform>%n foto ripristinate.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changed afterwards, left as they are.</source>
        <translation>
            <numerusform>%n modificata dopo, lasciata com&apos;è.</numerusform>
            <numerusform>%n modificate dopo, lasciate come sono.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be restored.</source>
        <translation>
            <numerusform>%n non si è potuta ripristinare.</numerusform>
            <numerusform>%n non si sono potute ripristinare.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>JobKind</name>
    <message>
        <source>General</source>
        <translation>Generale</translation>
    </message>
    <message>
        <source>Editorial or agency</source>
        <translation>Editoriale o agenzia</translation>
    </message>
    <message>
        <source>Stock</source>
        <translation>Stock</translation>
    </message>
    <message>
        <source>Web (Google Images)</source>
        <translation>Web (Google Immagini)</translation>
    </message>
    <message>
        <source>Private client (weddings, portraits)</source>
        <translation>Cliente privato (matrimoni, ritratti)</translation>
    </message>
    <message>
        <source>Agencies reject photos without caption, place and date: credit line, caption, city, country and the shooting date are required.</source>
        <translation>Le agenzie rifiutano foto senza didascalia, luogo e data: riga di credito, didascalia, città, paese e data di scatto sono obbligatori.</translation>
    </message>
    <message>
        <source>Stock sites want title, caption and keywords.</source>
        <translation>I siti di stock vogliono titolo, didascalia e parole chiave.</translation>
    </message>
    <message>
        <source>Credit line and rights web page give the “Licensable” badge in Google Images.</source>
        <translation>Riga di credito e pagina web dei diritti danno il badge “Concedibile in licenza” in Google Immagini.</translation>
    </message>
    <message>
        <source>Usage terms and an email, so the client knows how to use the photos and whom to ask.</source>
        <translation>Condizioni d&apos;uso e un&apos;email, così il cliente sa come usare le foto e a chi chiedere.</translation>
    </message>
</context>
<context>
    <name>PhotoList</name>
    <message>
        <source>No author</source>
        <translation>Senza autore</translation>
    </message>
    <message>
        <source>No copyright</source>
        <translation>Senza copyright</translation>
    </message>
    <message>
        <source>Wrong year</source>
        <translation>Anno sbagliato</translation>
    </message>
    <message>
        <source>Another author</source>
        <translation>Altro autore</translation>
    </message>
    <message>
        <source>Missing required fields</source>
        <translation>Campi obbligatori mancanti</translation>
    </message>
    <message>
        <source>in the file</source>
        <translation>nel file</translation>
    </message>
    <message>
        <source>with the RAW</source>
        <translation>con il RAW</translation>
    </message>
    <message>
        <source>signed</source>
        <translation>firmata</translation>
    </message>
    <message>
        <source>Author and copyright in place</source>
        <translation>Autore e copyright a posto</translation>
    </message>
    <message>
        <source>⚠ %1</source>
        <translation>⚠ %1</translation>
    </message>
    <message>
        <source>Another value stays (only if empty), or is replaced</source>
        <translation>Un altro valore resta (solo se vuoto), o viene sostituito</translation>
    </message>
    <message>
        <source>Unreadable</source>
        <translation>Illeggibile</translation>
    </message>
    <message>
        <source>RAW twin</source>
        <translation>Gemella del RAW</translation>
    </message>
    <message>
        <source>Signed (C2PA)</source>
        <translation>Firmata (C2PA)</translation>
    </message>
    <message>
        <source>Signed with Content Credentials: Rivodi doesn&apos;t write inside, so the signature stays valid</source>
        <translation>Firmata con Content Credentials: Rivodi non scrive all&apos;interno, così la firma resta valida</translation>
    </message>
    <message>
        <source>Not supported</source>
        <translation>Non supportata</translation>
    </message>
    <message>
        <source>No change</source>
        <translation>Nessuna modifica</translation>
    </message>
    <message>
        <source>Type the bib numbers, separated by spaces</source>
        <translation>Scrivi i pettorali, separati da spazi</translation>
    </message>
    <message>
        <source>Bibs</source>
        <translation>Pettorali</translation>
    </message>
    <message numerus="yes">
        <source>%n without author</source>
        <translation>
            <numerusform>%n senza autore</numerusform>
            <numerusform>%n senza autore</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n without copyright</source>
        <translation>
            <numerusform>%n senza copyright</numerusform>
            <numerusform>%n senza copyright</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with the wrong year</source>
        <translation>
            <numerusform>%n con l&apos;anno sbagliato</numerusform>
            <numerusform>%n con l&apos;anno sbagliato</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n by another author</source>
        <translation>
            <numerusform>%n di un altro autore</numerusform>
            <numerusform>%n di un altro autore</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n missing required fields</source>
        <translation>
            <numerusform>%n con campi obbligatori mancanti</numerusform>
            <numerusform>%n con campi obbligatori mancanti</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n fields</source>
        <translation>
            <numerusform>%n campo</numerusform>
            <numerusform>%n campi</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Cartella</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Unità</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Sconosciuto</translation>
    </message>
</context>
<context>
    <name>TokenCatalog</name>
    <message>
        <source>Year of the shot</source>
        <translation>Anno dello scatto</translation>
    </message>
    <message>
        <source>Date of the shot</source>
        <translation>Data dello scatto</translation>
    </message>
    <message>
        <source>Photographer</source>
        <translation>Fotografo</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Progetto</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>Cliente</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Evento</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Città</translation>
    </message>
    <message>
        <source>Place</source>
        <translation>Luogo</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Fotocamera</translation>
    </message>
    <message>
        <source>Camera Body (QZ1…)</source>
        <translation>Corpo macchina (QZ1…)</translation>
    </message>
    <message>
        <source>Names of the Bibs in the Photo</source>
        <translation>Nomi dei pettorali nella foto</translation>
    </message>
    <message>
        <source>Bib Numbers in the Photo</source>
        <translation>Pettorali nella foto</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nome del file</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Numero</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Totale</translation>
    </message>
</context>
<context>
    <name>VarneltKit</name>
    <message>
        <source>Next: </source>
        <translation>Avanti: </translation>
    </message>
    <message>
        <source>The %1 window with its parts numbered</source>
        <translation>La finestra di %1 con le sue parti numerate</translation>
    </message>
    <message>
        <source>Guide as PDF</source>
        <translation>Guida in PDF</translation>
    </message>
    <message>
        <source>The same guide, to read or print, on</source>
        <translation>La stessa guida, da leggere o stampare, su</translation>
    </message>
    <message>
        <source>Show at launch</source>
        <translation>Mostra all&apos;avvio</translation>
    </message>
    <message>
        <source>Opens this guide every time %1 starts. It&apos;s always in Help › %1 Guide (%2).</source>
        <translation>Apre questa guida ogni volta che %1 si avvia. È sempre in Aiuto › Guida di %1 (%2).</translation>
    </message>
    <message>
        <source>Send crash reports to Varnelt automatically?</source>
        <translation>Inviare automaticamente a Varnelt i rapporti sugli arresti anomali?</translation>
    </message>
    <message>
        <source>If the app closes unexpectedly, a short technical report is sent the next time it opens: the app version, the computer model, Linux and the point in the code where it stopped. No photos, no file or folder names, no personal data. You can change this in Settings.</source>
        <translation>Se l&apos;app si chiude inaspettatamente, alla successiva apertura viene inviato un breve rapporto tecnico: la versione dell&apos;app, il modello del computer, Linux e il punto del codice in cui si è fermata. Nessuna foto, nessun nome di file o cartella, nessun dato personale. Puoi cambiare questa scelta nelle Impostazioni.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Invia</translation>
    </message>
    <message>
        <source>Don&apos;t Send</source>
        <translation>Non inviare</translation>
    </message>
    <message>
        <source>If the app closes unexpectedly, the version, the computer model, Linux and the point in the code are sent to %1 at the next launch. No photos, file or folder names, or personal data. Without a network they wait and nothing slows down.</source>
        <translation>Se l&apos;app si chiude inaspettatamente, all&apos;avvio successivo la versione, il modello del computer, Linux e il punto del codice vengono inviati a %1. Nessuna foto, nessun nome di file o cartella, nessun dato personale. Senza rete i rapporti aspettano e niente rallenta.</translation>
    </message>
    <message>
        <source>Send crash reports</source>
        <translation>Invia i rapporti sugli arresti anomali</translation>
    </message>
    <message>
        <source>Sudden quit</source>
        <translation>Chiusura improvvisa</translation>
    </message>
    <message>
        <source>Crash Reports</source>
        <translation>Rapporti sugli arresti anomali</translation>
    </message>
    <message>
        <source>When %1 closes unexpectedly, a technical report can leave by itself the next time it opens, when there is a network: the version, the computer model, Linux and the point in the code. No photos, file or folder names, or personal data.</source>
        <translation>Quando %1 si chiude inaspettatamente, alla successiva apertura una segnalazione tecnica può partire da sola, se c&apos;è la rete: la versione, il modello del computer, Linux e il punto del codice. Nessuna foto, nessun nome di file o cartella, nessun dato personale.</translation>
    </message>
    <message>
        <source>Waiting to be sent</source>
        <translation>In attesa di invio</translation>
    </message>
    <message>
        <source>Nothing waiting.</source>
        <translation>Niente in attesa.</translation>
    </message>
    <message>
        <source>Show the report</source>
        <translation>Mostra la segnalazione</translation>
    </message>
    <message>
        <source>They leave only with automatic sending on.</source>
        <translation>Partono solo con l&apos;invio automatico attivo.</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Inviate</translation>
    </message>
    <message>
        <source>Nothing sent yet.</source>
        <translation>Ancora niente inviato.</translation>
    </message>
    <message>
        <source>Sent %1</source>
        <translation>Inviata il %1</translation>
    </message>
    <message>
        <source>Version %1 is available.</source>
        <translation>È disponibile la versione %1.</translation>
    </message>
    <message>
        <source>Open Release Page</source>
        <translation>Apri la pagina della versione</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Più tardi</translation>
    </message>
    <message>
        <source>You&apos;re up to date.</source>
        <translation>Hai la versione più recente.</translation>
    </message>
    <message>
        <source>This is the latest version.</source>
        <translation>Questa è l&apos;ultima versione.</translation>
    </message>
    <message>
        <source>The update check failed.</source>
        <translation>La ricerca di aggiornamenti non è riuscita.</translation>
    </message>
    <message>
        <source>A problem</source>
        <translation>Un problema</translation>
    </message>
    <message>
        <source>An idea or request</source>
        <translation>Un&apos;idea o una richiesta</translation>
    </message>
    <message>
        <source>Include what the app was doing</source>
        <translation>Includi cosa stava facendo l&apos;app</translation>
    </message>
    <message>
        <source>The app version, Linux, and the last actions in the app. File names may appear in error messages. It also sends your templates, with the names and contacts in them.</source>
        <translation>La versione dell&apos;app, Linux e le ultime azioni nell&apos;app. Nei messaggi di errore possono comparire nomi di file. Invia anche i tuoi modelli, con i nomi e i contatti che contengono.</translation>
    </message>
    <message>
        <source>What will be sent</source>
        <translation>Cosa verrà inviato</translation>
    </message>
    <message>
        <source>Save Report…</source>
        <translation>Salva segnalazione…</translation>
    </message>
    <message>
        <source>Send by Email…</source>
        <translation>Invia per email…</translation>
    </message>
    <message>
        <source>%1 closed unexpectedly</source>
        <translation>%1 si è chiuso inaspettatamente</translation>
    </message>
    <message>
        <source>Last time the app quit suddenly. Sending the report helps find the cause.</source>
        <translation>L&apos;ultima volta l&apos;app si è chiusa all&apos;improvviso. Inviare la segnalazione aiuta a trovarne la causa.</translation>
    </message>
    <message>
        <source>What were you doing when it closed?</source>
        <translation>Cosa stavi facendo quando si è chiusa?</translation>
    </message>
    <message>
        <source>Report a Problem</source>
        <translation>Segnala un problema</translation>
    </message>
    <message>
        <source>%1 is in beta. Every report helps make it better.</source>
        <translation>%1 è in beta. Ogni segnalazione aiuta a migliorarlo.</translation>
    </message>
    <message>
        <source>What would make it better?</source>
        <translation>Cosa lo renderebbe migliore?</translation>
    </message>
    <message>
        <source>What happened?</source>
        <translation>Cosa è successo?</translation>
    </message>
    <message>
        <source>A missing command, a slow step, something that works better in another app: every note counts.</source>
        <translation>Un comando che manca, un passaggio lento, qualcosa che funziona meglio in un&apos;altra app: ogni nota conta.</translation>
    </message>
    <message>
        <source>What you did, what you expected, what you saw instead. The camera and the file type help too.</source>
        <translation>Cosa hai fatto, cosa ti aspettavi, cosa hai visto invece. Anche la fotocamera e il tipo di file aiutano.</translation>
    </message>
    <message>
        <source>This report opens in your mail app, and you decide whether to send it. The technical crash report leaves by itself, as chosen in Settings.</source>
        <translation>Questa segnalazione si apre nella tua app di posta, e decidi tu se inviarla. Il rapporto tecnico sugli arresti anomali parte da solo, come scelto nelle Impostazioni.</translation>
    </message>
    <message>
        <source>Nothing is sent by itself: the report opens in your mail app, and you decide whether to send it.</source>
        <translation>Niente parte da solo: la segnalazione si apre nella tua app di posta, e decidi tu se inviarla.</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Non ora</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Same as the system</source>
        <translation>Come il sistema</translation>
    </message>
    <message>
        <source>Light (day)</source>
        <translation>Chiaro (giorno)</translation>
    </message>
    <message>
        <source>Dark (night)</source>
        <translation>Scuro (notte)</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Aspetto</translation>
    </message>
    <message>
        <source>Open Folder…</source>
        <translation>Apri cartella…</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Apri</translation>
    </message>
    <message>
        <source>Remove from Recents</source>
        <translation>Rimuovi dai recenti</translation>
    </message>
    <message>
        <source>Folder not found</source>
        <translation>Cartella non trovata</translation>
    </message>
    <message>
        <source>Disk unplugged: </source>
        <translation>Disco scollegato: </translation>
    </message>
    <message>
        <source>in </source>
        <translation>in </translation>
    </message>
    <message>
        <source>External drive</source>
        <translation>Disco esterno</translation>
    </message>
    <message>
        <source>Pick up where you left off</source>
        <translation>Riprendi da dove eri rimasto</translation>
    </message>
    <message>
        <source>Version %1 beta %2</source>
        <translation>Versione %1 beta %2</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versione %1</translation>
    </message>
</context>
<context>
    <name>WindowPanels</name>
    <message>
        <source>XMP templates (*.xmp *.XMP *.xml *.XML)</source>
        <translation>Modelli XMP (*.xmp *.XMP *.xml *.XML)</translation>
    </message>
    <message>
        <source>The project could not be exported: </source>
        <translation>Non è stato possibile esportare il progetto: </translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Globale</translation>
    </message>
    <message>
        <source>The template could not be made.</source>
        <translation>Non è stato possibile creare il modello.</translation>
    </message>
    <message>
        <source>The template could not be saved: </source>
        <translation>Non è stato possibile salvare il modello: </translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Sorveglia</translation>
    </message>
    <message>
        <source>New photos arriving in this folder get the global and the active project, only in empty fields.</source>
        <translation>Le nuove foto che arrivano in questa cartella ricevono il globale e il progetto attivo, solo nei campi vuoti.</translation>
    </message>
    <message>
        <source>Varnelt projects (*.json)</source>
        <translation>Progetti Varnelt (*.json)</translation>
    </message>
    <message>
        <source>XMP templates (*.xmp)</source>
        <translation>Modelli XMP (*.xmp)</translation>
    </message>
</context>
<context>
    <name>varnelt::AppCommands</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Open Folder…</source>
        <translation>Apri cartella…</translation>
    </message>
    <message>
        <source>Add Photos…</source>
        <translation>Aggiungi foto…</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Apri recenti</translation>
    </message>
    <message>
        <source>Include Subfolders</source>
        <translation>Includi sottocartelle</translation>
    </message>
    <message>
        <source>Reload Folder</source>
        <translation>Ricarica cartella</translation>
    </message>
    <message>
        <source>Clear the List</source>
        <translation>Svuota l&apos;elenco</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Mostra nel gestore file</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>Chiudi finestra</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>Clear Menu</source>
        <translation>Svuota menu</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Modifica</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Ripeti</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Taglia</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copia</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Incolla</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleziona tutto</translation>
    </message>
    <message>
        <source>Undo the Last Apply</source>
        <translation>Annulla l&apos;ultima applicazione</translation>
    </message>
    <message>
        <source>Restore…</source>
        <translation>Ripristina…</translation>
    </message>
    <message>
        <source>Insert Token</source>
        <translation>Inserisci token</translation>
    </message>
    <message>
        <source>Insert Year of the Shot</source>
        <translation>Inserisci l&apos;anno dello scatto</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Preferenze…</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Visualizza</translation>
    </message>
    <message>
        <source>All Photos</source>
        <translation>Tutte le foto</translation>
    </message>
    <message>
        <source>Only Those That Change</source>
        <translation>Solo quelle che cambiano</translation>
    </message>
    <message>
        <source>Only Conflicts</source>
        <translation>Solo i conflitti</translation>
    </message>
    <message>
        <source>Only Photos to Fix</source>
        <translation>Solo le foto da sistemare</translation>
    </message>
    <message>
        <source>Hide Sidebar</source>
        <translation>Nascondi barra laterale</translation>
    </message>
    <message>
        <source>Show Sidebar</source>
        <translation>Mostra barra laterale</translation>
    </message>
    <message>
        <source>Hide Project Panel</source>
        <translation>Nascondi pannello progetto</translation>
    </message>
    <message>
        <source>Show Project Panel</source>
        <translation>Mostra pannello progetto</translation>
    </message>
    <message>
        <source>&amp;Project</source>
        <translation>&amp;Progetto</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>Nuovo progetto</translation>
    </message>
    <message>
        <source>New Photographer</source>
        <translation>Nuovo fotografo</translation>
    </message>
    <message>
        <source>Duplicate Project</source>
        <translation>Duplica progetto</translation>
    </message>
    <message>
        <source>Rename Project</source>
        <translation>Rinomina progetto</translation>
    </message>
    <message>
        <source>Archive Project</source>
        <translation>Archivia progetto</translation>
    </message>
    <message>
        <source>Bring Back from the Archive</source>
        <translation>Riprendi dall&apos;archivio</translation>
    </message>
    <message>
        <source>Delete Project…</source>
        <translation>Elimina progetto…</translation>
    </message>
    <message>
        <source>Delete Photographer…</source>
        <translation>Elimina fotografo…</translation>
    </message>
    <message>
        <source>Edit the Global</source>
        <translation>Modifica il globale</translation>
    </message>
    <message>
        <source>Field Back to the Global</source>
        <translation>Campo di nuovo dal globale</translation>
    </message>
    <message>
        <source>Take from This Photo</source>
        <translation>Prendi da questa foto</translation>
    </message>
    <message>
        <source>Bib and Code List…</source>
        <translation>Elenco pettorali e codici…</translation>
    </message>
    <message>
        <source>Read Bib Numbers</source>
        <translation>Leggi i pettorali</translation>
    </message>
    <message>
        <source>Import Project…</source>
        <translation>Importa progetto…</translation>
    </message>
    <message>
        <source>Import Template from Photo Mechanic or Bridge…</source>
        <translation>Importa modello da Photo Mechanic o Bridge…</translation>
    </message>
    <message>
        <source>Export Project…</source>
        <translation>Esporta progetto…</translation>
    </message>
    <message>
        <source>Export as XMP Template…</source>
        <translation>Esporta come modello XMP…</translation>
    </message>
    <message>
        <source>Copyright for the Camera…</source>
        <translation>Copyright per la fotocamera…</translation>
    </message>
    <message>
        <source>Watch a Folder…</source>
        <translation>Sorveglia una cartella…</translation>
    </message>
    <message>
        <source>Stop Watching</source>
        <translation>Smetti di sorvegliare</translation>
    </message>
    <message>
        <source>Apply the Global</source>
        <translation>Applica il globale</translation>
    </message>
    <message>
        <source>Apply the Project</source>
        <translation>Applica il progetto</translation>
    </message>
    <message>
        <source>Apply the Global Only</source>
        <translation>Applica solo il globale</translation>
    </message>
    <message>
        <source>Stop Applying</source>
        <translation>Interrompi l&apos;applicazione</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>Fi&amp;nestra</translation>
    </message>
    <message>
        <source>Show Main Window</source>
        <translation>Mostra finestra principale</translation>
    </message>
    <message>
        <source>Varnelt Rivodi</source>
        <translation>Varnelt Rivodi</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Ripristina</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aiuto</translation>
    </message>
    <message>
        <source>Varnelt Rivodi Guide</source>
        <translation>Guida di Varnelt Rivodi</translation>
    </message>
    <message>
        <source>Report a Problem…</source>
        <translation>Segnala un problema…</translation>
    </message>
    <message>
        <source>Crash Reports…</source>
        <translation>Rapporti sugli arresti anomali…</translation>
    </message>
    <message>
        <source>Varnelt Website</source>
        <translation>Sito di Varnelt</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Controlla aggiornamenti…</translation>
    </message>
    <message>
        <source>About Varnelt Rivodi</source>
        <translation>Informazioni su Varnelt Rivodi</translation>
    </message>
</context>
<context>
    <name>varnelt::AppDelegate</name>
    <message>
        <source>Keep Applying</source>
        <translation>Continua ad applicare</translation>
    </message>
    <message>
        <source>Stop and Quit</source>
        <translation>Interrompi ed esci</translation>
    </message>
    <message>
        <source>Rivodi is still applying. Quit anyway?</source>
        <translation>Rivodi sta ancora applicando. Uscire comunque?</translation>
    </message>
    <message>
        <source>Rivodi finishes the photo it&apos;s writing and stops: the others stay as they are, and the photos already written can be undone.</source>
        <translation>Rivodi finisce la foto che sta scrivendo e si ferma: le altre restano come sono, e le foto già scritte si possono annullare.</translation>
    </message>
</context>
<context>
    <name>varnelt::BottomBar</name>
    <message>
        <source>Stop</source>
        <translation>Interrompi</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Apply Global Only</source>
        <translation>Applica solo globale</translation>
    </message>
    <message>
        <source>Apply Global</source>
        <translation>Applica globale</translation>
    </message>
    <message>
        <source>Finishes the photo being written and stops. The photos already written can be undone (also in Project › Stop Applying, %1)</source>
        <translation>Finisce la foto in scrittura e si ferma. Le foto già scritte si possono annullare (anche in Progetto › Interrompi l&apos;applicazione, %1)</translation>
    </message>
    <message>
        <source>Puts these photos back as they were (also in Edit › Restore…)</source>
        <translation>Rimette queste foto com&apos;erano (anche in Modifica › Ripristina…)</translation>
    </message>
    <message>
        <source>Stopping after this photo…</source>
        <translation>Mi fermo dopo questa foto…</translation>
    </message>
    <message>
        <source>Writing %1 of %2…</source>
        <translation>Scrittura %1 di %2…</translation>
    </message>
    <message>
        <source>Reading bib numbers: %1 of %2…</source>
        <translation>Lettura pettorali: %1 di %2…</translation>
    </message>
    <message>
        <source>Write Author and Copyright on the right to start</source>
        <translation>Scrivi Autore e Copyright a destra per iniziare</translation>
    </message>
    <message>
        <source>Apply Project</source>
        <translation>Applica progetto</translation>
    </message>
    <message numerus="yes">
        <source>%n photos</source>
        <translation>
            <numerusform>%n foto</numerusform>
            <numerusform>%n foto</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n changing</source>
        <translation>
            <numerusform>%n cambia</numerusform>
            <numerusform>%n cambiano</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged</source>
        <translation>
            <numerusform>%n invariata</numerusform>
            <numerusform>%n invariate</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>⚠ %n with another value</source>
        <translation>
            <numerusform>⚠ %n con un altro valore</numerusform>
            <numerusform>⚠ %n con un altro valore</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n skipped</source>
        <translation>
            <numerusform>%n saltata</numerusform>
            <numerusform>%n saltate</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signed, not written</source>
        <translation>
            <numerusform>%n firmata, non scritta</numerusform>
            <numerusform>%n firmate, non scritte</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n to fix</source>
        <translation>
            <numerusform>%n da sistemare</numerusform>
            <numerusform>%n da sistemare</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::CameraLine</name>
    <message>
        <source>Copy</source>
        <translation>Copia</translation>
    </message>
</context>
<context>
    <name>varnelt::CameraTextSheet</name>
    <message>
        <source>Copyright for the camera</source>
        <translation>Copyright per la fotocamera</translation>
    </message>
    <message>
        <source>Write these in the camera&apos;s copyright settings (Sony, Canon, Nikon and Fujifilm all have them). Every photo then has author and copyright from the start, and Rivodi sees them.</source>
        <translation>Scrivili nelle impostazioni del copyright della fotocamera (Sony, Canon, Nikon e Fujifilm le hanno tutte). Così ogni foto ha autore e copyright fin dallo scatto, e Rivodi li vede.</translation>
    </message>
    <message>
        <source>Photographer (Artist)</source>
        <translation>Fotografo (Artist)</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Without accents or ©: cameras don&apos;t have them. Remember to change the year in January.</source>
        <translation>Senza accenti né ©: le fotocamere non li hanno. Ricordati di cambiare l&apos;anno a gennaio.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fine</translation>
    </message>
</context>
<context>
    <name>varnelt::CodeListSheet</name>
    <message>
        <source>the file is larger than 10 MB</source>
        <translation>il file supera i 10 MB</translation>
    </message>
    <message>
        <source>Bibs and codes</source>
        <translation>Pettorali e codici</translation>
    </message>
    <message>
        <source>One line per code: the number, then the name and, if you like, other columns (team, country). Separated by tab, semicolon or comma, as in a spreadsheet saved as CSV.</source>
        <translation>Una riga per codice: il numero, poi il nome e, se vuoi, altre colonne (squadra, paese). Separate da tabulazione, punto e virgola o virgola, come in un foglio di calcolo salvato in CSV.</translation>
    </message>
    <message>
        <source>Codes</source>
        <translation>Codici</translation>
    </message>
    <message>
        <source>Import from File…</source>
        <translation>Importa da file…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Salva</translation>
    </message>
    <message>
        <source>No codes yet</source>
        <translation>Ancora nessun codice</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importa</translation>
    </message>
    <message>
        <source>Choose a code list: CSV, tab-separated or plain text.</source>
        <translation>Scegli un elenco di codici: CSV, separato da tabulazioni o testo semplice.</translation>
    </message>
    <message>
        <source>Code lists (*.csv *.tsv *.txt *.text)</source>
        <translation>Elenchi di codici (*.csv *.tsv *.txt *.text)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Tutti i file (*)</translation>
    </message>
    <message>
        <source>the text encoding is not known</source>
        <translation>la codifica del testo non è nota</translation>
    </message>
    <message>
        <source>This file could not be read: %1</source>
        <translation>Non è stato possibile leggere questo file: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n codes · =%1= → %2</source>
        <translation>
            <numerusform>%n codice · =%1= → %2</numerusform>
            <numerusform>%n codici · =%1= → %2</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::CodesSection</name>
    <message>
        <source>Read Bib Numbers in the Photos</source>
        <translation>Leggi i pettorali nelle foto</translation>
    </message>
    <message>
        <source>Rivodi looks for the list&apos;s numbers in every photo without bib numbers yet (or in the selected ones), on this computer</source>
        <translation>Rivodi cerca i numeri dell&apos;elenco in ogni foto ancora senza pettorali (o in quelle selezionate), su questo computer</translation>
    </message>
    <message>
        <source>Write {nomi} in the caption or among the keywords: every photo gets the names of its bib numbers. =12= becomes the name of 12 in every photo.</source>
        <translation>Scrivi {nomi} nella didascalia o tra le parole chiave: ogni foto riceve i nomi dei suoi pettorali. =12= diventa il nome del 12 in ogni foto.</translation>
    </message>
    <message>
        <source>No list</source>
        <translation>Nessun elenco</translation>
    </message>
    <message numerus="yes">
        <source>%n codes in the list</source>
        <translation>
            <numerusform>%n codice nell&apos;elenco</numerusform>
            <numerusform>%n codici nell&apos;elenco</numerusform>
        </translation>
    </message>
    <message>
        <source>Add List…</source>
        <translation>Aggiungi elenco…</translation>
    </message>
    <message>
        <source>Edit List…</source>
        <translation>Modifica elenco…</translation>
    </message>
</context>
<context>
    <name>varnelt::ConfirmSheet</name>
    <message>
        <source>Apply</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Nothing to write: these photos already say this.</source>
        <translation>Niente da scrivere: queste foto dicono già questo.</translation>
    </message>
    <message>
        <source>You can apply anyway: it&apos;s only a warning.</source>
        <translation>Puoi applicare lo stesso: è solo un avviso.</translation>
    </message>
    <message>
        <source>Photos already in Lightroom: then Metadata › Read Metadata from File.</source>
        <translation>Foto già in Lightroom: poi Metadati › Leggi metadati da file.</translation>
    </message>
</context>
<context>
    <name>varnelt::FieldEditor</name>
    <message>
        <source>Replace</source>
        <translation>Sostituisci</translation>
    </message>
    <message>
        <source>Only if empty</source>
        <translation>Solo se vuoto</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Aggiungi</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Cancella</translation>
    </message>
    <message>
        <source>Required</source>
        <translation>Obbligatorio</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Scrivi</translation>
    </message>
    <message>
        <source>Back to the Global</source>
        <translation>Torna al globale</translation>
    </message>
    <message>
        <source>Emptied in the photos</source>
        <translation>Svuotato nelle foto</translation>
    </message>
    <message>
        <source>Empty: left as it is</source>
        <translation>Vuoto: lasciato com&apos;è</translation>
    </message>
    <message>
        <source>Required for this job type, and empty here: the photos must already have it.</source>
        <translation>Obbligatorio per questo tipo di lavoro, e qui vuoto: le foto devono già averlo.</translation>
    </message>
    <message>
        <source>Required for this job type</source>
        <translation>Obbligatorio per questo tipo di lavoro</translation>
    </message>
</context>
<context>
    <name>varnelt::HistoryView</name>
    <message>
        <source>Every application can be undone. Photos changed afterwards by someone else stay as they are.</source>
        <translation>Ogni applicazione si può annullare. Le foto modificate dopo da qualcun altro restano come sono.</translation>
    </message>
    <message>
        <source>Nothing to restore yet.</source>
        <translation>Ancora niente da ripristinare.</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Ripristina</translation>
    </message>
    <message numerus="yes">
        <source>%n photos</source>
        <translation>
            <numerusform>%n foto</numerusform>
            <numerusform>%n foto</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::KeywordsEditor</name>
    <message>
        <source>Keywords to add</source>
        <translation>Parole chiave da aggiungere</translation>
    </message>
    <message>
        <source>From the global: %1</source>
        <translation>Dal globale: %1</translation>
    </message>
</context>
<context>
    <name>varnelt::MainWindow</name>
    <message>
        <source>Drag a folder of photos here</source>
        <translation>Trascina qui una cartella di foto</translation>
    </message>
    <message>
        <source>or choose File › Open Folder… (%1). Nothing is written until you click Apply.</source>
        <translation>oppure scegli File › Apri cartella… (%1). Non viene scritto niente finché non fai clic su Applica.</translation>
    </message>
    <message>
        <source>Global only</source>
        <translation>Solo globale</translation>
    </message>
    <message>
        <source>Project: %1</source>
        <translation>Progetto: %1</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Aggiungi</translation>
    </message>
    <message>
        <source>Choose the photos to add to the list.</source>
        <translation>Scegli le foto da aggiungere all&apos;elenco.</translation>
    </message>
    <message>
        <source>Photos (%1)</source>
        <translation>Foto (%1)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Tutti i file (*)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Apri</translation>
    </message>
    <message>
        <source>Choose a folder of photos.</source>
        <translation>Scegli una cartella di foto.</translation>
    </message>
    <message>
        <source>Delete the photographer “%1”?</source>
        <translation>Eliminare il fotografo “%1”?</translation>
    </message>
    <message>
        <source>Delete the project “%1”?</source>
        <translation>Eliminare il progetto “%1”?</translation>
    </message>
    <message>
        <source>This can&apos;t be undone. The photos already written stay as they are.</source>
        <translation>Non si può annullare. Le foto già scritte restano come sono.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Something went wrong</source>
        <translation>Qualcosa è andato storto</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>varnelt::ModeButton</name>
    <message>
        <source>How to Write</source>
        <translation>Come scrivere</translation>
    </message>
</context>
<context>
    <name>varnelt::OutcomeText</name>
    <message>
        <source>Nothing written.</source>
        <translation>Niente scritto.</translation>
    </message>
    <message>
        <source>Signed with Content Credentials: writing inside would break the signature</source>
        <translation>Firmata con Content Credentials: scrivere all&apos;interno romperebbe la firma</translation>
    </message>
    <message numerus="yes">
        <source>Written to %n photos, all read back.</source>
        <translation>
            <numerusform>Scritto in %n foto, riletta.</numerusform>
            <numerusform>Scritto in %n foto, tutte rilette.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped: %n not written.</source>
        <translation>
            <numerusform>Interrotto: %n non scritta.</numerusform>
            <numerusform>Interrotto: %n non scritte.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unreadable, not touched.</source>
        <translation>
            <numerusform>%n illeggibile, non toccata.</numerusform>
            <numerusform>%n illeggibili, non toccate.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n signed (C2PA), left as they are.</source>
        <translation>
            <numerusform>%n firmata (C2PA), lasciata com&apos;è.</numerusform>
            <numerusform>%n firmate (C2PA), lasciate come sono.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not written.</source>
        <translation>
            <numerusform>%n non scritta.</numerusform>
            <numerusform>%n non scritte.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n with old EXIF or IIM left as it was.</source>
        <translation>
            <numerusform>%n con vecchi EXIF o IIM lasciati com&apos;erano.</numerusform>
            <numerusform>%n con vecchi EXIF o IIM lasciati com&apos;erano.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>varnelt::PhotoList</name>
    <message>
        <source>Show</source>
        <translation>Mostra</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tutte</translation>
    </message>
    <message>
        <source>Changing</source>
        <translation>Cambiano</translation>
    </message>
    <message>
        <source>Conflicts</source>
        <translation>Conflitti</translation>
    </message>
    <message>
        <source>To Fix</source>
        <translation>Da sistemare</translation>
    </message>
    <message>
        <source>Include subfolders</source>
        <translation>Includi sottocartelle</translation>
    </message>
    <message>
        <source>Take from This Photo</source>
        <translation>Prendi da questa foto</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Mostra nel gestore file</translation>
    </message>
    <message>
        <source>Read Bib Numbers</source>
        <translation>Leggi i pettorali</translation>
    </message>
    <message>
        <source>Remove Bib Numbers</source>
        <translation>Rimuovi i pettorali</translation>
    </message>
</context>
<context>
    <name>varnelt::PhotoTableModel</name>
    <message>
        <source>Global</source>
        <translation>Globale</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Rights</source>
        <translation>Diritti</translation>
    </message>
    <message>
        <source>Photographer</source>
        <translation>Fotografo</translation>
    </message>
    <message>
        <source>Bibs</source>
        <translation>Pettorali</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Dopo</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Dove</translation>
    </message>
</context>
<context>
    <name>varnelt::PhotographerHeader</name>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Camera bodies</source>
        <translation>Corpi macchina</translation>
    </message>
    <message>
        <source>QZ2, serial number or model</source>
        <translation>QZ2, numero di serie o modello</translation>
    </message>
    <message>
        <source>In these photos:</source>
        <translation>In queste foto:</translation>
    </message>
    <message>
        <source>Photos from these bodies take this photographer&apos;s fields; empty fields come from the global. The tags are those you give in Varnelt Rename.</source>
        <translation>Le foto di questi corpi prendono i campi di questo fotografo; i campi vuoti vengono dal globale. Le sigle sono quelle che dai in Varnelt Rename.</translation>
    </message>
    <message>
        <source>Photos from this body become %1&apos;s</source>
        <translation>Le foto di questo corpo diventano di %1</translation>
    </message>
</context>
<context>
    <name>varnelt::PreviewRows</name>
    <message>
        <source>Not read yet.</source>
        <translation>Non ancora letta.</translation>
    </message>
    <message>
        <source>Nothing changes in this photo.</source>
        <translation>In questa foto non cambia niente.</translation>
    </message>
</context>
<context>
    <name>varnelt::SettingsView</name>
    <message>
        <source>Same as the system</source>
        <translation>Come il sistema</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Varnelt Rivodi reopens to change language. The global and the projects stay as they are.</source>
        <translation>Varnelt Rivodi si riapre per cambiare lingua. Il globale e i progetti restano come sono.</translation>
    </message>
    <message>
        <source>Reopen Now</source>
        <translation>Riapri ora</translation>
    </message>
    <message>
        <source>Always ask before writing</source>
        <translation>Chiedi sempre prima di scrivere</translation>
    </message>
    <message>
        <source>Off: when applying only fills empty fields, Rivodi writes right away and offers Undo. If something would be replaced or cleared, or required fields are missing, it always asks first.</source>
        <translation>Disattivato: quando l&apos;applicazione riempie solo campi vuoti, Rivodi scrive subito e offre Annulla. Se qualcosa verrebbe sostituito o cancellato, o mancano campi obbligatori, chiede sempre prima.</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Cerca aggiornamenti automaticamente</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Controlla ora</translation>
    </message>
    <message>
        <source>Once a day Varnelt Rivodi looks for a new version and offers to install it. Only the version number is read: nothing about you or your photos is sent. Without internet nothing stops: everything else works offline.</source>
        <translation>Una volta al giorno Varnelt Rivodi cerca una nuova versione e propone di installarla. Viene letto solo il numero di versione: non viene inviato niente su di te o sulle tue foto. Senza internet non si ferma niente: tutto il resto funziona offline.</translation>
    </message>
</context>
<context>
    <name>varnelt::Sidebar</name>
    <message>
        <source>This file is not a Varnelt Rivodi project.</source>
        <translation>Questo file non è un progetto di Varnelt Rivodi.</translation>
    </message>
    <message>
        <source>Project name</source>
        <translation>Nome del progetto</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rinomina</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplica</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Esporta…</translation>
    </message>
    <message>
        <source>Bring Back from the Archive</source>
        <translation>Riprendi dall&apos;archivio</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archivia</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Elimina…</translation>
    </message>
    <message>
        <source>New project (%1)</source>
        <translation>Nuovo progetto (%1)</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>Nuovo progetto</translation>
    </message>
    <message>
        <source>Archive the project</source>
        <translation>Archivia il progetto</translation>
    </message>
    <message>
        <source>Archive Project</source>
        <translation>Archivia progetto</translation>
    </message>
    <message>
        <source>Archived</source>
        <translation>Archiviati</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Globale</translation>
    </message>
    <message>
        <source>Who you are: always valid</source>
        <translation>Chi sei: vale sempre</translation>
    </message>
    <message>
        <source>Other photographers</source>
        <translation>Altri fotografi</translation>
    </message>
    <message>
        <source>No camera bodies yet</source>
        <translation>Ancora nessun corpo macchina</translation>
    </message>
    <message>
        <source>Add a Second Photographer…</source>
        <translation>Aggiungi un secondo fotografo…</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Progetti</translation>
    </message>
    <message>
        <source>A project starts from the global and keeps only what changes for one job.</source>
        <translation>Un progetto parte dal globale e tiene solo ciò che cambia per un lavoro.</translation>
    </message>
    <message>
        <source>A second shooter or a colleague: their photos are recognised from the camera body</source>
        <translation>Un secondo fotografo o un collega: le sue foto si riconoscono dal corpo macchina</translation>
    </message>
    <message>
        <source>Import Project</source>
        <translation>Importa progetto</translation>
    </message>
    <message>
        <source>Choose a project file to import.</source>
        <translation>Scegli un file di progetto da importare.</translation>
    </message>
    <message>
        <source>Project files (*.json)</source>
        <translation>File di progetto (*.json)</translation>
    </message>
</context>
<context>
    <name>varnelt::SidebarDelegate</name>
    <message>
        <source>Project name</source>
        <translation>Nome del progetto</translation>
    </message>
</context>
<context>
    <name>varnelt::TemplatePanel</name>
    <message>
        <source>Project</source>
        <translation>Progetto</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>Cliente</translation>
    </message>
    <message>
        <source>Job type</source>
        <translation>Tipo di lavoro</translation>
    </message>
    <message>
        <source>Starts from the global: grey fields come from it, black ones belong to the project.</source>
        <translation>Parte dal globale: i campi grigi vengono da lì, quelli neri sono del progetto.</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Globale</translation>
    </message>
    <message>
        <source>Who you are. Always valid, and every project starts from here.</source>
        <translation>Chi sei. Vale sempre, e ogni progetto parte da qui.</translation>
    </message>
    <message>
        <source>Bibs and codes</source>
        <translation>Pettorali e codici</translation>
    </message>
    <message>
        <source>Preview: %1</source>
        <translation>Anteprima: %1</translation>
    </message>
</context>
<context>
    <name>varnelt::VarneltCreditApp</name>
    <message>
        <source>Restore</source>
        <translation>Ripristina</translation>
    </message>
    <message>
        <source>Guide</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>Report a Problem</source>
        <translation>Segnala un problema</translation>
    </message>
    <message>
        <source>Crash Reports</source>
        <translation>Rapporti sugli arresti anomali</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>About Varnelt Rivodi</source>
        <translation>Informazioni su Varnelt Rivodi</translation>
    </message>
    <message>
        <source>Varnelt Rivodi %1</source>
        <translation>Varnelt Rivodi %1</translation>
    </message>
</context>
<context>
    <name>varnelt::WatchRow</name>
    <message>
        <source>Stop watching (Project › Stop Watching)</source>
        <translation>Smetti di sorvegliare (Progetto › Smetti di sorvegliare)</translation>
    </message>
    <message>
        <source>Stop Watching</source>
        <translation>Smetti di sorvegliare</translation>
    </message>
    <message>
        <source>Watching %1</source>
        <translation>In sorveglianza: %1</translation>
    </message>
    <message>
        <source>Not reachable: waiting for the disk</source>
        <translation>Non raggiungibile: in attesa del disco</translation>
    </message>
    <message>
        <source>New photos get the empty fields filled</source>
        <translation>Le nuove foto ricevono i campi vuoti compilati</translation>
    </message>
    <message numerus="yes">
        <source>%Ln photos filled</source>
        <translation>
            <numerusform>%Ln foto compilata</numerusform>
            <numerusform>%Ln foto compilate</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln without date or bib numbers: some fields left empty</source>
        <translation>
            <numerusform>%Ln senza data o pettorali: alcuni campi lasciati vuoti</numerusform>
            <numerusform>%Ln senza data o pettorali: alcuni campi lasciati vuoti</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln not written</source>
        <translation>
            <numerusform>%Ln non scritta</numerusform>
            <numerusform>%Ln non scritte</numerusform>
        </translation>
    </message>
</context>
</TS>
