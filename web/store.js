// What the page keeps in the browser (IndexedDB database "tovrel"): the ROMs
// chosen under ROMs… by slot, the settings under "settings", the save
// states by machine and slot ("spectrum-1" … "c64-4").
//
//   await store.put("roms", "kernal", bytes);
//   const rom = await store.get("roms", "kernal");   // undefined when none
const STORES = ["roms", "settings", "states"];
let database = null;

function open() {
    database ??= new Promise((resolve, reject) => {
        const request = indexedDB.open("tovrel", 2);
        // A database from before the settings and states gets their stores; the ROMs stay.
        request.onupgradeneeded = () => {
            for (const name of STORES) {
                if (!request.result.objectStoreNames.contains(name)) request.result.createObjectStore(name);
            }
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
    });
    return database;
}

async function call(name, mode, use) {
    const opened = await open();
    return new Promise((resolve, reject) => {
        const request = use(opened.transaction(name, mode).objectStore(name));
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
    });
}

export const store = {
    get(name, key) { return call(name, "readonly", (s) => s.get(key)); },
    put(name, key, value) { return call(name, "readwrite", (s) => s.put(value, key)); },
};
