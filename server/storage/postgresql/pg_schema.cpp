#include "server/storage/postgresql/pg_schema.h"

#include <string>

#include "server/storage/db_error.h"

namespace fav::server {
namespace {

struct Migration {
    int version;
    const char* sql;
};

// Each step takes the schema from version - 1 to version. Never edit a
// step that has shipped: add the next one.
constexpr Migration kMigrations[] = {
    {1, R"sql(
        CREATE TABLE users (
            uid            bigserial PRIMARY KEY,
            name           text NOT NULL UNIQUE,       -- the id, decoded to UTF-8
            pwd_salt       bytea NOT NULL,
            pwd_hash       bytea NOT NULL,             -- PBKDF2-HMAC-SHA256 of the pwd cipher text
            pwd_iterations integer NOT NULL,
            created_at     timestamptz NOT NULL DEFAULT now()
        );
        CREATE TABLE categories (
            idx     bigserial PRIMARY KEY,             -- never reused
            uid     bigint NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
            name    text NOT NULL,                     -- cipher text
            -- Raised in the transaction of every change of the category's
            -- items: a server compares it with the one its cached list was
            -- rendered at. Its row lock also puts the changes of one
            -- category in a line across every server process.
            version bigint NOT NULL DEFAULT 0
        );
        CREATE INDEX categories_by_user ON categories(uid, idx);
        -- Folders and sites share this table and so one index sequence.
        CREATE TABLE items (
            idx       bigserial PRIMARY KEY,
            category  bigint NOT NULL REFERENCES categories(idx) ON DELETE CASCADE,
            parent    bigint NOT NULL DEFAULT 0,       -- 0: top level, else a folder's idx
            sortno    bigint NOT NULL,                 -- order among the parent's children
            is_folder boolean NOT NULL,
            expanded  boolean NOT NULL DEFAULT true,   -- folders only
            name      text NOT NULL,                   -- cipher texts from here on
            url       text NOT NULL DEFAULT '',
            keyword   text NOT NULL DEFAULT '',
            login_id  text NOT NULL DEFAULT '',
            login_pwd text NOT NULL DEFAULT ''
        );
        CREATE INDEX items_by_parent ON items(category, parent, sortno);
        -- Failed logins per id, shared by every server process.
        CREATE TABLE login_failures (
            name            text PRIMARY KEY,
            failures        integer NOT NULL DEFAULT 0,
            last_failure    timestamptz,
            locked_until    timestamptz,
            -- A check in progress; a lease, so a process that dies in the
            -- middle does not lock the id for good.
            in_flight_until timestamptz
        );
        -- An add in one round trip, so the category's lock is held only for
        -- the work itself. Returns the new index, -1 when the category is not
        -- the user's, -2 when the parent is no folder of it. Each statement
        -- sees what committed before it, so the checks after the lock see
        -- every earlier change of the category.
        CREATE FUNCTION favorite_add_item(p_uid bigint, p_cat bigint, p_parent bigint,
                                          p_folder boolean, p_name text, p_url text,
                                          p_keyword text, p_login_id text, p_login_pwd text)
        RETURNS bigint LANGUAGE plpgsql AS $fn$
        DECLARE
            new_idx bigint;
        BEGIN
            UPDATE categories SET version = version + 1 WHERE idx = p_cat AND uid = p_uid;
            IF NOT FOUND THEN
                RETURN -1;
            END IF;
            -- The raised version stays: it only costs the caches a rendering.
            IF p_parent <> 0 AND NOT EXISTS (SELECT 1 FROM items WHERE idx = p_parent
                                             AND category = p_cat AND is_folder) THEN
                RETURN -2;
            END IF;
            INSERT INTO items (category, parent, sortno, is_folder, expanded, name, url, keyword,
                               login_id, login_pwd)
            VALUES (p_cat, p_parent,
                    (SELECT COALESCE(MAX(sortno), 0) + 1 FROM items
                     WHERE category = p_cat AND parent = p_parent),
                    p_folder, p_folder, p_name, p_url, p_keyword, p_login_id, p_login_pwd)
            RETURNING idx INTO new_idx;
            RETURN new_idx;
        END
        $fn$;
    )sql"},
    // Adds into one category no longer queue behind its row lock through
    // their commits, so their commits share WAL flushes:
    //  - an add takes a share lock on the category row, which only the
    //    other changes (moves, removals, renames, edits) wait for;
    //  - its place at the end is a number from `item_order`, which only
    //    grows: every renumbering writes 1..n and n never reaches the
    //    sequence, as every item made since this step took one of its
    //    numbers (so a number an add takes later is above it);
    //  - it counts itself in `category_adds`, in a row of its own database
    //    session, which no concurrent transaction touches. A category's
    //    version is its row's version plus the sum of these counts: both
    //    only grow, each change raises the sum, so equal versions mean
    //    equal contents. The other changes fold the counts into the row.
    {2, R"sql(
        CREATE SEQUENCE item_order;
        SELECT setval('item_order',
                      GREATEST((SELECT COALESCE(MAX(sortno), 0) FROM items),
                               (SELECT COUNT(*) FROM items)) + 1, false);
        CREATE TABLE category_adds (
            category bigint NOT NULL REFERENCES categories(idx) ON DELETE CASCADE,
            session  integer NOT NULL,                 -- pg_backend_pid() of the adder
            adds     bigint NOT NULL,
            PRIMARY KEY (category, session)
        );
        -- Locks the category against every other change and raises its
        -- version, folding in the adds' counts; false when the category is
        -- not the user's. No add is in flight while the lock is held.
        CREATE FUNCTION favorite_lock_category(p_uid bigint, p_cat bigint) RETURNS boolean
        LANGUAGE plpgsql AS $fn$
        DECLARE
            folded bigint;
        BEGIN
            UPDATE categories SET version = version + 1 WHERE idx = p_cat AND uid = p_uid;
            IF NOT FOUND THEN
                RETURN false;
            END IF;
            WITH gone AS (DELETE FROM category_adds WHERE category = p_cat RETURNING adds)
            SELECT COALESCE(SUM(adds), 0) INTO folded FROM gone;
            IF folded <> 0 THEN
                UPDATE categories SET version = version + folded WHERE idx = p_cat;
            END IF;
            RETURN true;
        END
        $fn$;
        CREATE OR REPLACE FUNCTION favorite_add_item(p_uid bigint, p_cat bigint, p_parent bigint,
                                                     p_folder boolean, p_name text, p_url text,
                                                     p_keyword text, p_login_id text,
                                                     p_login_pwd text)
        RETURNS bigint LANGUAGE plpgsql AS $fn$
        DECLARE
            new_idx bigint;
        BEGIN
            PERFORM 1 FROM categories WHERE idx = p_cat AND uid = p_uid FOR SHARE;
            IF NOT FOUND THEN
                RETURN -1;
            END IF;
            IF p_parent <> 0 AND NOT EXISTS (SELECT 1 FROM items WHERE idx = p_parent
                                             AND category = p_cat AND is_folder) THEN
                RETURN -2;
            END IF;
            INSERT INTO items (category, parent, sortno, is_folder, expanded, name, url, keyword,
                               login_id, login_pwd)
            VALUES (p_cat, p_parent, nextval('item_order'), p_folder, p_folder, p_name, p_url,
                    p_keyword, p_login_id, p_login_pwd)
            RETURNING idx INTO new_idx;
            INSERT INTO category_adds (category, session, adds)
            VALUES (p_cat, pg_backend_pid(), 1)
            ON CONFLICT (category, session) DO UPDATE SET adds = category_adds.adds + 1;
            RETURN new_idx;
        END
        $fn$;
    )sql"},
    // Failed logins count per id and source address, so a stranger's
    // failures no longer lock the owner out; and only registered ids are
    // recorded, so guesses at unknown ids leave no rows.
    {3, R"sql(
        DELETE FROM login_failures WHERE name NOT IN (SELECT name FROM users);
        ALTER TABLE login_failures ADD COLUMN IF NOT EXISTS address text NOT NULL DEFAULT '';
        ALTER TABLE login_failures DROP CONSTRAINT IF EXISTS login_failures_pkey;
        ALTER TABLE login_failures ADD PRIMARY KEY (name, address);
    )sql"},
    // Revisions, from one counter per account (users.revision), raised in
    // the transaction of every change of the account, which therefore
    // takes the user's row lock first: the changes of one account run in a
    // line across processes, so revisions are committed in their order.
    // The data stored before counts as revision 0 and each account as at
    // revision 1. The raise also queues a notification on the channel
    // favorite_changes ("<revision> <id>"), which PostgreSQL sends to
    // every listening server process at the commit, and never for a
    // change rolled back.
    {4, R"sql(
        ALTER TABLE users ADD COLUMN revision bigint NOT NULL DEFAULT 0,
                          ADD COLUMN categories_revision bigint NOT NULL DEFAULT 0,
                          ADD COLUMN protection_revision bigint NOT NULL DEFAULT 0,
                          ADD COLUMN protection_check text NOT NULL DEFAULT '';
        UPDATE users SET revision = 1;
        ALTER TABLE categories ADD COLUMN name_revision bigint NOT NULL DEFAULT 0,
                               ADD COLUMN content_revision bigint NOT NULL DEFAULT 0;
        ALTER TABLE items ADD COLUMN revision bigint NOT NULL DEFAULT 0;
        CREATE FUNCTION favorite_next_revision(p_uid bigint) RETURNS bigint
        LANGUAGE plpgsql AS $fn$
        DECLARE
            next_revision bigint;
            user_name text;
        BEGIN
            UPDATE users SET revision = revision + 1 WHERE uid = p_uid
            RETURNING revision, name INTO next_revision, user_name;
            PERFORM pg_notify('favorite_changes', next_revision::text || ' ' || user_name);
            RETURN next_revision;
        END
        $fn$;
        -- An add with its revision, in one round trip. The checks run
        -- first without a lock, so a refusal commits nothing; then the
        -- user's lock, then the category's, then the same checks again
        -- (a change that committed meanwhile is seen): should they fail
        -- now, the add is run again from the start (40001), whose checks
        -- then refuse it. (-1: not the user's category, -2: no such folder.)
        CREATE FUNCTION favorite_add_revised_item(p_uid bigint, p_cat bigint, p_parent bigint,
                                                  p_folder boolean, p_name text, p_url text,
                                                  p_keyword text, p_login_id text,
                                                  p_login_pwd text)
        RETURNS TABLE (new_idx bigint, new_revision bigint) LANGUAGE plpgsql AS $fn$
        DECLARE
            found_ok boolean;
        BEGIN
            IF NOT EXISTS (SELECT 1 FROM categories WHERE idx = p_cat AND uid = p_uid) THEN
                RETURN QUERY SELECT -1::bigint, 0::bigint;
                RETURN;
            END IF;
            IF p_parent <> 0 AND NOT EXISTS (SELECT 1 FROM items WHERE idx = p_parent
                                             AND category = p_cat AND is_folder) THEN
                RETURN QUERY SELECT -2::bigint, 0::bigint;
                RETURN;
            END IF;
            new_revision := favorite_next_revision(p_uid);
            UPDATE categories SET content_revision = new_revision
            WHERE idx = p_cat AND uid = p_uid;
            found_ok := FOUND;
            IF found_ok AND p_parent <> 0 THEN
                found_ok := EXISTS (SELECT 1 FROM items WHERE idx = p_parent
                                    AND category = p_cat AND is_folder);
            END IF;
            IF NOT found_ok THEN
                RAISE EXCEPTION 'the category changed meanwhile' USING ERRCODE = '40001';
            END IF;
            INSERT INTO items (category, parent, sortno, is_folder, expanded, name, url, keyword,
                               login_id, login_pwd, revision)
            VALUES (p_cat, p_parent, nextval('item_order'), p_folder, p_folder, p_name, p_url,
                    p_keyword, p_login_id, p_login_pwd, new_revision)
            RETURNING idx INTO new_idx;
            INSERT INTO category_adds (category, session, adds)
            VALUES (p_cat, pg_backend_pid(), 1)
            ON CONFLICT (category, session) DO UPDATE SET adds = category_adds.adds + 1;
            RETURN NEXT;
        END
        $fn$;
    )sql"},
    // The operator's marks: the last login's time and a disabled account.
    // Taken over as they are where a database has them already (a copy
    // restored under an older version number).
    {5, R"sql(
        ALTER TABLE users ADD COLUMN IF NOT EXISTS last_login timestamptz,
                          ADD COLUMN IF NOT EXISTS disabled boolean NOT NULL DEFAULT false;
    )sql"},
};

}  // namespace

void MigratePgSchema(PgConnection& conn) {
    PgTransaction tx(conn);
    // Any constant: one lock for this schema's migrations.
    conn.Query("SELECT pg_advisory_xact_lock(4605173128001)");
    conn.Script("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
    const int current = static_cast<int>(
        conn.Query("SELECT COALESCE(MAX(version), 0) FROM schema_version").Int(0, 0));
    if (current > kPgSchemaVersion) {
        throw DbError("the database has schema version " + std::to_string(current) +
                      "; this server knows up to " + std::to_string(kPgSchemaVersion));
    }
    if (current == kPgSchemaVersion)
        return;  // nothing to change; the transaction only read
    for (const Migration& step : kMigrations) {
        if (step.version > current)
            conn.Script(step.sql);
    }
    conn.Query("DELETE FROM schema_version");
    conn.Query("INSERT INTO schema_version (version) VALUES ($1)", {kPgSchemaVersion});
    tx.Commit();
}

}  // namespace fav::server
