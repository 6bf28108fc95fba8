-- The operator's catalogue tables as the launcher reads them.
-- Load into the launcher's database:  mariadb --default-character-set=utf8mb4 DB < catalogue.sql
-- Texts are stored as GBK; the launcher reads every column by name as text,
-- so more columns may be added freely. One database may serve many operators:
-- every row carries its operator's `uid`.

CREATE TABLE IF NOT EXISTS `config` (
  `uid`        INT UNSIGNED  NOT NULL,
  `gg`         VARCHAR(2000) NOT NULL DEFAULT '' COMMENT 'notice text of the scrolling strip',
  `smrzapiurl` VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'real-name verification service address',
  `yhxy`       VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'user agreement page',
  `yszc`       VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'privacy policy page',
  `smrz`       VARCHAR(16)   NOT NULL DEFAULT '0' COMMENT 'real-name registration: 0 off, anything else on',
  `kfurl`      VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'customer service page (NULL or empty: none)',
  `smdq`       VARCHAR(1000) NOT NULL DEFAULT '' COMMENT 'comma-separated regions that always need real names',
  PRIMARY KEY (`uid`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;

CREATE TABLE IF NOT EXISTS `gamelist` (
  `id`          INT UNSIGNED  NOT NULL AUTO_INCREMENT COMMENT 'game id (favourites and recent games keep it)',
  `uid`         INT UNSIGNED  NOT NULL,
  `gamename`    VARCHAR(64)   NOT NULL COMMENT 'game name, also its folder name',
  `showname`    VARCHAR(64)   NOT NULL DEFAULT '',
  `introduce`   VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'short description on the catalogue row',
  `opentime`    VARCHAR(64)   NOT NULL DEFAULT '' COMMENT 'server opening time text',
  `webhome`     VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'home page of the game',
  `serverlist`  VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'primary server list source',
  `gamedata`    VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'address of the game client; every mode downloads it from here',
  `icon`        TINYINT       NOT NULL DEFAULT 0  COMMENT 'badge: 0 none, 1 new, 2 hot, 3 recommended',
  `orderby`     INT           NOT NULL DEFAULT 0  COMMENT 'sort key, highest first',
  `bgimage`     TINYINT       NOT NULL DEFAULT 0  COMMENT 'non-zero: highlighted row background',
  `m2`          TINYINT       NOT NULL DEFAULT 0  COMMENT 'mode: 0 own login, 1 hook library, 2 interface library, 3+ own program',
  `updateurl`   VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'launcher executable (read from the default game only)',
  `serverlist2` VARCHAR(255)  NOT NULL DEFAULT '' COMMENT 'backup server list source',
  `isshow`      TINYINT       NOT NULL DEFAULT 0  COMMENT '0 shown on the games page, anything else hidden there',
  PRIMARY KEY (`id`),
  KEY `operator_order` (`uid`, `orderby`)
) ENGINE=InnoDB DEFAULT CHARSET=gbk;
